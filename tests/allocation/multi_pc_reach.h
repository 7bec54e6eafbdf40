#pragma once

#include "multi_pc_model.h"

namespace qv::test {

// Days that reach every command of the model: two to four PCs (or one to three and a portable copy),
// unallocated photos, family steps and the laptop's trips among the saves and exchanges, some PCs
// resizing their copies and some Batch Only, a target folder away for a while, the clock moving by
// days, a PC that starts late and one that leaves; and on some days one step cut at one of its
// file operations: killed there, the disk full from there, or Cancel pressed there. A kill (of that
// step or of a replay) may leave its PC off a while, as the kill left it, while the others go on.
struct ReachDay {
    ModelDay day;
    int cutStep = -1; // the step cut, -1 for none
    ModelStep::Cut how = ModelStep::Cut::Kill;
    double at = 0; // where among the step's file operations, from 0 to below 1
    QString text() const;
};
ReachDay generateReachDay(quint32 seed);

// Runs the day. A cut day runs first whole, which tells how many file operations the step makes;
// then cut at one of them. A killed day, besides every rule, ends as the same day unkilled does,
// or as the day without the killed step (a command done whole or not at all).
ModelResult runReachDay(const ReachDay& day);

} // namespace qv::test
