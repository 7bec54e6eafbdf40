#pragma once

#include <QString>
#include <cstdint>

namespace qv {

// The undo levels of the saves and the undo file. User-interface thread only.
class clsUndos {
public:
    clsUndos();
    ~clsUndos();
    clsUndos(const clsUndos&) = delete;
    clsUndos& operator=(const clsUndos&) = delete;

    int16_t ItemUndoLevel(int16_t pintIndex) const;
    QString ItemFilename(int16_t pintIndex) const;
    int16_t ItemSrcFilesIndex(int16_t pintIndex) const;
    QString ItemTgtPathfile(int16_t pintIndex) const;
    int32_t ItemFamilyID(int16_t pintIndex) const;
    QString ItemThumbnailImgLstKey(int16_t pintIndex) const;
    int16_t LevelIndexLower(int16_t pintUndoLevel) const;
    int16_t LevelIndexUpper(int16_t pintUndoLevel) const;
    bool ReviewingUndo() const;
    int16_t UndoLevelMax() const;
    int16_t UndoLevelCurr() const;
    int16_t UndoLevelCurrExtM() const;
    int16_t UndoLevelCurrExtPM() const;
    int16_t UndoTop() const;

    void Clear();
    void ClearAnyUndoReviews(bool pblnInclFamilies = true);
    void CreateUndoInit();
    void CreateUndoFill(int16_t pintFileCntToCopy, const QString& pstrFilename, int16_t pintgstrSrcFilesIndex,
        const QString& pstrSrcPathfile, const QString& pstrTgtPathfile, int32_t plngFamilyID,
        const QString& pstrThumbnailImgLstKey);
    void CreateUndoFin();
    void DeleteUndoLevel(int16_t pintUndoLevel);
    void JumpToNewUndoLevel();
    void LoadFromFile();
    void ReviewUndoLevel(int16_t pintUndoLevel, bool pblnSkippingToEnd);
    void ReviewUndoLevelNext(bool pblnGotoToEnd);
    void ReviewUndoLevelPrev(bool pblnGotoToEnd);
    void SaveToFile();
    void SetUndoLevelsCntLbl();
    bool TestCanUndo(int16_t pintFileCntToCopy) const;
};

} // namespace qv
