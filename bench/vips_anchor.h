#pragma once

#include <QString>
#include <QStringList>

namespace qv::bench {

// vipsthumbnail --size 96 over the photos in as many processes as there are cores: its seconds. Each
// thumbnail it wrote is checked to show its photo (photo i shows picture i % distinct), for a tool that
// fails or writes wrong pictures is no anchor.
double vipsWithCores(const QString& tool, const QStringList& paths, int distinct, const QString& outDir);

} // namespace qv::bench
