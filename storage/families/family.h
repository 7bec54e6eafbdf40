#pragma once

#include "platform/variant.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace qv {

// One family, as read from tblFamilies. Plain fields, no checks.
class clsFamily {
public:
    int32_t FamilyID = 0;
    QString FirstName;
    Variant LastName; // text or Null
    Variant Parent; // text or Null
    bool Current = false;
    bool NoUploadToWeb = false;
    bool NoCopyToCd = false;
    bool FamDaysMam = false, FamDaysTam = false, FamDaysWam = false, FamDaysTHam = false, FamDaysFam = false;
    bool FamDaysMpm = false, FamDaysTpm = false, FamDaysWpm = false, FamDaysTHpm = false, FamDaysFpm = false;
};

// The error numbers of the collection, as the platform collection raised them.
inline constexpr long kErrInvalidArgument = 5; // absent key
inline constexpr long kErrSubscript = 9; // absent position
inline constexpr long kErrDuplicateKey = 457; // key already in the collection

// The families of one list, in insertion order; positions are 1-based, keys ignore case.
// Records stay at one address while they are in the collection.
class colFamilies {
public:
    colFamilies()
        : m_extra(std::make_unique<clsFamily>())
    {
    }

    // The one extra record made with the collection.
    clsFamily& extraFamily() { return *m_extra; }
    void setExtraFamily(const clsFamily& family) { *m_extra = family; }

    // A new record with only FamilyID set; kept under sKey when that is not empty.
    clsFamily& Add(int32_t familyID, const QString& sKey = {});
    clsFamily& item(int position);
    clsFamily& item(const QString& key);
    clsFamily& operator[](int position) { return item(position); }
    int32_t Count() const { return static_cast<int32_t>(m_items.size()); }
    void Remove(int position);
    void Remove(const QString& key);

    class iterator {
    public:
        using Inner = std::vector<std::pair<QString, std::unique_ptr<clsFamily>>>::iterator;
        explicit iterator(Inner it)
            : m_it(it)
        {
        }
        clsFamily& operator*() const { return *m_it->second; }
        clsFamily* operator->() const { return m_it->second.get(); }
        iterator& operator++()
        {
            ++m_it;
            return *this;
        }
        bool operator==(const iterator& o) const { return m_it == o.m_it; }

    private:
        Inner m_it;
    };
    iterator begin() { return iterator(m_items.begin()); }
    iterator end() { return iterator(m_items.end()); }

private:
    int indexOfKey(const QString& key) const; // -1 when absent
    std::vector<std::pair<QString, std::unique_ptr<clsFamily>>> m_items; // key ("" for none), record
    std::unique_ptr<clsFamily> m_extra;
};

// FamilyFolderName: the first name, then a blank and the last name unless that is Null.
QString FormatFamilyName(const QString& firstName, const Variant& lastName);

// Rewrites "_FamilyIDs.csv" in the source folder, one line per family, through a temporary file.
// A file that cannot be written is left as it was, silently; a database error reaches the caller.
void WriteFamilyIDsCsv();

// The family IDs of a tagged name's allocation tag; the private mark names no family.
QList<qint32> allocationTagIds(const QString& name);

} // namespace qv
