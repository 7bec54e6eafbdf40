#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QString>
#include <vector>

namespace qv {

// Pictures by key, as the source list's image lists hold them (imlSourceThumbs, imlSourceText).
// Adding under a key that is taken replaces that picture.
class SourceImageList {
public:
    void add(const QString& key, const QImage& image);
    bool contains(const QString& key) const { return m_images.contains(key); }
    // A null image for a key that is not there.
    QImage image(const QString& key) const { return m_images.value(key); }
    int count() const { return int(m_images.size()); }
    void remove(const QString& key) { m_images.remove(key); }
    void clear() { m_images.clear(); }

private:
    QHash<QString, QImage> m_images;
};

// The five colour icons of the file-name view: "BLUE", "RED", "BLACK", "GREY" and "BLKWHT".
void fillSourceTextIcons(SourceImageList& list);

// One item of the source list.
struct SourceListItem {
    QString key; // "K" and the photo's row of gstrSrcFiles
    QString text; // the file name in file-name view, "" in thumbnail view
    QString iconKey; // key of its picture in the bound image list
    QString tag; // PhotoListTag: "BLUE", "BLACK" or "RED"
    bool ghosted = false;
    bool dated = false; // when holds the photo's date-time (unallocated items of a load, undone photos)
    double when = 0;
};

// The items of lvwSrcFiles; a view shows them with the pictures of the bound image list.
// Rows are 0-based here; the window's positions are 1-based. Items appended between beginBatch and
// endBatch (or flush) reach views together, so a long load does not lay the view out once per item;
// every other call sees them at once. User-interface thread only.
class SourceListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { KeyRole = Qt::UserRole + 1, TagRole, GhostedRole };

    explicit SourceListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The image list whose pictures the items show (nullptr: none); the caller keeps it alive.
    void setImageList(const SourceImageList* images);
    const SourceImageList* imageList() const { return m_images; }

    int count() const { return int(m_items.size() + m_pending.size()); }
    const SourceListItem& item(int row) const;
    // The row of the item with that key (ignoring case), or -1.
    int rowOfKey(const QString& key) const;

    void beginBatch() { m_batching = true; }
    void flush();
    void endBatch();

    void append(SourceListItem item);
    void insert(int row, SourceListItem item);
    void removeAt(int row);
    void clear();
    void setTag(int row, const QString& tag);
    void setIconKey(int row, const QString& key);
    void setGhosted(int row, bool ghosted);
    void setDate(int row, double when);
    // Tells views that the pictures behind the items changed (an image list was filled or emptied).
    void imagesChanged();

private:
    void changed(int row, int role);

    std::vector<SourceListItem> m_items;
    std::vector<SourceListItem> m_pending;
    const SourceImageList* m_images = nullptr;
    bool m_batching = false;
};

} // namespace qv
