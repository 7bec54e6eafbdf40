#include "allocation/undos.h"

namespace qv {

// Placeholder bodies: no level is ever recorded yet.
clsUndos::clsUndos() = default;
clsUndos::~clsUndos() = default;

int16_t clsUndos::ItemUndoLevel(int16_t) const
{
    return 0;
}
QString clsUndos::ItemFilename(int16_t) const
{
    return {};
}
int16_t clsUndos::ItemSrcFilesIndex(int16_t) const
{
    return 0;
}
QString clsUndos::ItemTgtPathfile(int16_t) const
{
    return {};
}
int32_t clsUndos::ItemFamilyID(int16_t) const
{
    return 0;
}
QString clsUndos::ItemThumbnailImgLstKey(int16_t) const
{
    return {};
}
int16_t clsUndos::LevelIndexLower(int16_t) const
{
    return 0;
}
int16_t clsUndos::LevelIndexUpper(int16_t) const
{
    return 0;
}
bool clsUndos::ReviewingUndo() const
{
    return false;
}
int16_t clsUndos::UndoLevelMax() const
{
    return 0;
}
int16_t clsUndos::UndoLevelCurr() const
{
    return 0;
}
int16_t clsUndos::UndoLevelCurrExtM() const
{
    return 0;
}
int16_t clsUndos::UndoLevelCurrExtPM() const
{
    return 0;
}
int16_t clsUndos::UndoTop() const
{
    return 0;
}

void clsUndos::Clear() { }
void clsUndos::ClearAnyUndoReviews(bool) { }
void clsUndos::CreateUndoInit() { }
void clsUndos::CreateUndoFill(int16_t, const QString&, int16_t, const QString&, const QString&, int32_t, const QString&)
{
}
void clsUndos::CreateUndoFin() { }
void clsUndos::DeleteUndoLevel(int16_t) { }
void clsUndos::JumpToNewUndoLevel() { }
void clsUndos::LoadFromFile() { }
void clsUndos::ReviewUndoLevel(int16_t, bool) { }
void clsUndos::ReviewUndoLevelNext(bool) { }
void clsUndos::ReviewUndoLevelPrev(bool) { }
void clsUndos::SaveToFile() { }
void clsUndos::SetUndoLevelsCntLbl() { }
bool clsUndos::TestCanUndo(int16_t) const
{
    return false;
}

} // namespace qv
