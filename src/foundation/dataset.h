#pragma once
// The data-set layer: a data set is a cursor over records whose columns are described by field
// definitions and read through field objects.
//
// A reader iterates with First / Next / EOF and reads the current record through the fields:
//
//     ds.Open();
//     TField* amount = ds.FieldByName("Amount");
//     for (ds.First(); !ds.Eof(); ds.Next())
//         if (!amount->IsNull()) total += amount->AsFloat();
//
// Field definitions (name, type, size) describe the columns of the source and are available
// before opening (UpdateFieldDefs). Field objects exist while the data set is open (default
// fields, one per definition) or are created by the caller while it is closed (persistent
// fields, among them calculated fields whose values an OnCalcFields handler fills for every
// record). Concrete sources implement the protected hooks; everything a caller uses is here.

#include "foundation/enumerations.h"
#include "foundation/exceptions.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace kv {

class TDataSet;

// The data-set layer's error: misuse of a data set or a field, bad source data, a source that
// cannot be opened.
class EDatabaseError : public Exception {
public:
    using Exception::Exception;
};

enum TDataSetState : uint8_t {
    dsInactive,
    dsBrowse,
    dsEdit,
    dsInsert,
    dsSetKey,
    dsCalcFields,
    dsFilter,
    dsNewValue,
    dsOldValue,
    dsCurValue,
    dsBlockRead,
    dsInternalCalc,
    dsOpening
};

// Bytes of a value as its source holds them (TField::ValueBytes); owned by the data set.
struct TFieldBytes {
    const char* Data = nullptr;
    uint32_t Size = 0;
};

// Words of value bytes at any alignment, in the machine's order: for readers that hash or
// compare the bytes of values.
inline uint64_t LoadU64(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline uint32_t LoadU32(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Whether the Size bytes at A and at B are equal. The caches of value bytes compare short keys
// on every record: a few overlapping word compares instead of a call.
[[gnu::always_inline]] inline bool SameBytes(const char* a, const char* b, uint32_t size) {
    if (size >= 8) {
        for (uint32_t i = 0; i + 8 < size; i += 8)
            if (LoadU64(a + i) != LoadU64(b + i))
                return false;
        return LoadU64(a + size - 8) == LoadU64(b + size - 8);
    }
    if (size >= 4)
        return LoadU32(a) == LoadU32(b) && LoadU32(a + size - 4) == LoadU32(b + size - 4);
    for (uint32_t i = 0; i < size; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// A record's identity within one opening of a data set; empty means none.
using TBookmark = QByteArray;

// One column of a data set's source.
struct TFieldDef {
    QString Name;
    TFieldType DataType = ftUnknown;
    int Size = 0; // characters of a string type, bytes of a binary type; 0 for the others
    bool Required = false;
};

class TFieldDefs {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    const TFieldDef& operator[](int index) const { return FItems.at(static_cast<size_t>(index)); }
    void Add(const QString& name, TFieldType type, int size = 0, bool required = false);
    void Clear() { FItems.clear(); }
    // Position of the definition with that name (without regard to case), or -1.
    int IndexOf(const QString& name) const;

private:
    std::vector<TFieldDef> FItems;
};

// Storage class of a field type as the field getters treat it.
enum class TFieldStorage : uint8_t { Text, Integer, Float, Boolean, DateTime, Other };
TFieldStorage FieldStorage(TFieldType type);

// Date-times of the layer are wall-clock values without a zone. They are held as UTC so that no
// daylight-saving rule can shift or refuse them (and because local time costs a time-zone
// lookup per value).
inline QDateTime MakeDateTime(const QDate& date, const QTime& time = QTime(0, 0)) {
    return QDateTime(date, time, Qt::UTC);
}

// Days since 30 December 1899 with the time as the fraction: the layer's numeric form of a date.
double DateTimeToDays(const QDateTime& value);
QDateTime DaysToDateTime(double days);

// The value of a date, time or date-time text as a field without a text handler renders it
// (the process locale's short date format with a four-digit year, " hh:mm:ss" unless the time
// is midnight; a time alone), also accepting ISO and dd.mm.yyyy forms; invalid when the text
// is none of them.
QDateTime DateTimeFromDisplayText(const QString& text);

// A field object: one column of the current record. Owned by its data set; a default field
// lives until the data set closes, a persistent one until the data set is destroyed.
class TField {
public:
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;

    TDataSet* DataSet() const { return FDataSet; }
    const QString& FieldName() const { return FFieldName; }
    const QString& DisplayLabel() const { return FDisplayLabel; }
    void SetDisplayLabel(const QString& label) { FDisplayLabel = label; }
    // The display label, or the field name when there is none.
    const QString& DisplayName() const {
        return FDisplayLabel.isEmpty() ? FFieldName : FDisplayLabel;
    }
    TFieldType DataType() const { return FDataType; }
    TFieldKind FieldKind() const { return FFieldKind; }
    int Size() const { return FSize; }
    // 1-based position of a data field's definition; 0 for fields that the source does not hold.
    int FieldNo() const { return FFieldNo; }
    // Position among the data set's fields.
    int Index() const { return FIndex; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value) { FReadOnly = value; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool value) { FVisible = value; }
    bool Calculated() const { return FFieldKind == fkCalculated || FFieldKind == fkInternalCalc; }

    // Values of the current record. A null value reads as 0, false, the empty text or an invalid
    // date-time. Reading a text as a number parses it and raises EDatabaseError when it is not
    // one; AsInteger raises when the value does not fit 32 bits.
    bool IsNull() const; // inline below
    QString AsString() const;
    int32_t AsInteger() const;
    int64_t AsLargeInt() const;
    double AsFloat() const; // a date-time as DateTimeToDays
    bool AsBoolean() const;
    QDateTime AsDateTime() const;
    // The value as a variant; null is an invalid QVariant.
    QVariant Value() const;
    // The value as shown to a user: OnGetText when assigned, else the type's own rendering
    // (numbers with the locale's decimal separator, dates in the locale's short format with a
    // four-digit year, Booleans as True/False).
    QString DisplayText() const;

    // The source's own bytes of the current record's value, valid until the cursor moves or the
    // data set closes. Within one opening, records whose bytes are equal have equal values in
    // this field (every getter and DisplayText agree), so a reader that meets bytes it has seen
    // may reuse what it made of them instead of reading the value again; unequal bytes may
    // still be equal values. False, leaving Bytes as they were, for a null value, a calculated
    // field, a field with OnGetText and a source that does not hold its records as bytes.
    bool ValueBytes(TFieldBytes& bytes) const; // inline below

    // Writes a value of the current record. Allowed in edit-like states only, a data field not
    // while calculating or filtering ("Dataset not in edit or insert mode"), a read-only data
    // field never ("Field '%s' cannot be modified"). An invalid QVariant writes null.
    void SetValue(const QVariant& value);
    void Clear() { SetValue(QVariant()); }
    void SetAsString(const QString& value) { SetValue(value); }
    void SetAsInteger(int32_t value) { SetValue(value); }
    void SetAsLargeInt(int64_t value) { SetValue(static_cast<qlonglong>(value)); }
    void SetAsFloat(double value) { SetValue(value); }
    void SetAsBoolean(bool value) { SetValue(value); }
    void SetAsDateTime(const QDateTime& value) { SetValue(value); }

    // Replaces the rendering of DisplayText (DisplayText true) and AsString (false).
    std::function<void(const TField& sender, QString& text, bool displayText)> OnGetText;

private:
    friend class TDataSet;
    TField(TDataSet* dataSet, const QString& name, TFieldType type, int size, TFieldKind kind);
    QVariant calcValue() const;
    // A data field's own value, read straight from the source (not calculated: FCalcIndex < 0).
    bool directData() const { return FCalcIndex < 0 && !Calculated(); }
    // The getters beyond the common case of a data field read with its own storage class.
    QString asStringGeneral() const;
    int64_t asLargeIntGeneral() const;
    double asFloatGeneral() const;
    QDateTime asDateTimeGeneral() const;
    [[noreturn]] void conversionError(const QString& text, const char* what) const;

    TDataSet* FDataSet;
    QString FFieldName;
    QString FDisplayLabel;
    TFieldType FDataType;
    TFieldKind FFieldKind;
    TFieldStorage FStorage;
    int FSize;
    int FFieldNo = 0;
    int FIndex = 0;
    int FCalcIndex = -1; // slot in the calculated-value buffer
    bool FReadOnly = false;
    bool FVisible = true;
    bool FPersistent = false;
};

class TDataSet {
public:
    TDataSet();
    // Derived classes must call Close() in their destructor: the hooks are gone by the time
    // this one runs.
    virtual ~TDataSet();
    TDataSet(const TDataSet&) = delete;
    TDataSet& operator=(const TDataSet&) = delete;

    const QString& Name() const { return FName; }
    void SetName(const QString& name) { FName = name; }

    // --- Field definitions and fields ---
    // The source's columns. UpdateFieldDefs reads them when they are stale (open or not); the
    // source may need to read its data for that (a CSV file without a schema). Raises what
    // opening would raise.
    const TFieldDefs& FieldDefs() const { return FFieldDefs; }
    void UpdateFieldDefs();
    int FieldCount() const { return static_cast<int>(FFields.size()); }
    TField* Field(int index) const { return FFields.at(static_cast<size_t>(index)).get(); }
    // The field with that name (without regard to case), or nullptr.
    TField* FindField(const QString& name) const;
    // As FindField, raising "Field '%s' not found" when there is none.
    TField* FieldByName(const QString& name) const;
    // Persistent fields, created while closed: a data field for a definition (bound by name
    // when opening), or a calculated field. The data set owns the field. Raises when open or
    // when a field of that name exists ("Duplicate field name '%s'").
    TField* CreateField(const TFieldDef& def);
    TField* AddCalculatedField(const QString& name, TFieldType type, int size = 0,
                               const QString& displayLabel = {});
    bool HasPersistentFields() const { return FPersistentCount > 0; }

    // --- Open and close ---
    // Open reads the definitions, binds or creates the fields and moves to the first record.
    // On failure the data set stays closed and the error propagates. Close forgets the
    // records and destroys the default fields; persistent fields stay.
    void Open();
    void Close();
    bool Active() const { return FActive; }
    void SetActive(bool value) { value ? Open() : Close(); }
    TDataSetState State() const { return FState; }

    // --- Cursor ---
    // After First the cursor is on the first record (Eof when there is none). Next at the last
    // record sets Eof and stays there; Prior at the first sets Bof and stays there.
    void First();
    void Next();
    void Prior();
    void Last();
    bool Eof() const { return FEof; }
    bool Bof() const { return FBof; }
    bool IsEmpty() const { return FEof && FBof; }
    // 1-based number of the current record (0 when there is none); SetRecNo moves there and
    // ignores numbers outside 1..RecordCount.
    int64_t RecNo() const;
    void SetRecNo(int64_t recNo);
    // Number of records of the source (the filter does not change it). May read the source.
    int64_t RecordCount();

    // --- Bookmarks ---
    virtual TBookmark GetBookmark() const;
    // Moves to the record; raises "Record not found" when the bookmark names none.
    virtual void GotoBookmark(const TBookmark& bookmark);
    virtual bool BookmarkValid(const TBookmark& bookmark);
    // Negative, 0 or positive; an empty bookmark sorts first.
    virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b) const;

    // --- Editing (sources that support it) ---
    virtual bool CanModify() const { return false; }
    void Edit();
    void Append();
    void Insert() { Append(); }
    void Post();
    void Cancel();
    void Delete();

    // --- Attached controls ---
    // While disabled, OnDataEvent is not raised; enabling the last time raises it once.
    void DisableControls() { ++FDisableCount; }
    void EnableControls();
    bool ControlsDisabled() const { return FDisableCount > 0; }
    std::function<void(TDataSet& sender)> OnDataEvent;

    // --- Events ---
    std::function<void(TDataSet&sender)> BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    // Fills the calculated fields of the current record (state dsCalcFields).
    std::function<void(TDataSet& sender)> OnCalcFields;
    // Decides whether the current record is visible while Filtered (state dsFilter).
    std::function<void(TDataSet& sender, bool& accept)> OnFilterRecord;
    bool Filtered() const { return FFiltered; }
    void SetFiltered(bool value);

protected:
    // Reads the definitions into DefsToFill without leaving anything open. Called while closed
    // or open; must raise EDatabaseError for a source that cannot be read.
    virtual void InternalInitFieldDefs(TFieldDefs& defsToFill) = 0;
    // Opens the source and positions before the first record. The definitions are up to date.
    virtual void InternalOpen() = 0;
    virtual void InternalClose() = 0;
    // Positions before the first record.
    virtual void InternalRewind() = 0;
    // Reads the record after the current one; false at the end (the current record stays).
    virtual bool InternalNext() = 0;
    // Moves to the 0-based record Index; false when there is none. The default rewinds when
    // Index lies behind the source's position (SourcePosition) and reads forward.
    virtual bool InternalSeek(int64_t index);
    // Number of records, or -1 when the source must be counted by reading (the default).
    virtual int64_t InternalRecordCount() { return -1; }

    // Values of the current record's data field FieldNo (0-based definition index). Only the
    // getter of the field's storage class is called, and only for a value that is not null,
    // except FieldString, which must give the empty text for a null value. The defaults go
    // through FieldValue.
    virtual bool FieldIsNull(int fieldNo) const = 0;
    virtual QVariant FieldValue(int fieldNo) const = 0;
    virtual QString FieldString(int fieldNo) const;
    virtual int64_t FieldInteger(int fieldNo) const;
    virtual double FieldFloat(int fieldNo) const;
    virtual bool FieldBoolean(int fieldNo) const;
    virtual QDateTime FieldDateTime(int fieldNo) const;
    // The bytes of a value that is not null, for a source that holds its records as bytes and
    // derives every value of a field from them alone (see TField::ValueBytes); the default has
    // none.
    virtual bool FieldBytes(int /*fieldNo*/, TFieldBytes& /*bytes*/) const { return false; }

    // Editing hooks for sources with CanModify(); the defaults raise.
    virtual void InternalEdit();
    virtual void InternalAppend();
    virtual void InternalPost();
    virtual void InternalCancel() {}
    virtual void InternalDelete();
    virtual void SetFieldData(int fieldNo, const QVariant& value);

    // A source that holds, for its current record, a byte per data field (by FieldNo) that is
    // nonzero for a null value may name them here, and nullptr again before they go away: the
    // null test reads them instead of calling FieldIsNull, which must agree with them.
    void SetNullFlags(const uint8_t* flags) { FNullFlags = flags; }
    // Marks the definitions stale (a source whose file or query changed); only while closed.
    void FieldDefsChanged() { FFieldDefsStale = true; }
    // Puts the cursor on the 0-based record Index (-1: none) after a source moved it itself
    // (an edit that appended a record); recomputes the calculated fields.
    void Resync(int64_t index);
    // 0-based index of the current record, -1 before the first.
    int64_t CurrentIndex() const { return FIndex; }
    // 0-based index of the record the source stands on (it may differ from the cursor's
    // while a search runs), -1 before the first.
    int64_t SourcePosition() const { return FSourcePos; }
    void DataEvent();

private:
    friend class TField;
    void checkActive() const {
        if (!FActive)
            raiseClosed();
    }
    [[noreturn]] static void raiseClosed();
    // The current record's data field FieldNo is null (or there is no record).
    bool dataIsNull(int fieldNo) const {
        return !FOnRecord || (FNullFlags ? FNullFlags[fieldNo] != 0 : FieldIsNull(fieldNo));
    }
    void bindFields();
    void unbindFields();
    void afterScroll();
    bool acceptRecord();
    // Calls of the source hooks that keep track of where the source stands.
    void srcRewind();
    bool srcNext();
    bool srcSeek(int64_t index);
    bool seekAccepted(int64_t index, int step);
    TField* addField(const QString& name, TFieldType type, int size, TFieldKind kind);

    QString FName;
    TFieldDefs FFieldDefs;
    bool FFieldDefsStale = true;
    std::vector<std::unique_ptr<TField>> FFields;
    int FPersistentCount = 0;
    std::vector<QVariant> FCalcValues;
    int FCalcCount = 0;
    bool FActive = false;
    TDataSetState FState = dsInactive;
    bool FEof = true;
    bool FBof = true;
    int64_t FIndex = -1;
    int64_t FSourcePos = -1; // record the source stands on
    bool FOnRecord = false;  // the source holds a current record
    const uint8_t* FNullFlags = nullptr;
    int FDisableCount = 0;
    bool FFiltered = false;
};

// Called for every field of every record: kept inline.
inline bool TField::IsNull() const {
    FDataSet->checkActive();
    if (FCalcIndex >= 0 || Calculated())
        return !calcValue().isValid();
    return FDataSet->dataIsNull(FFieldNo - 1);
}

// Called for a key field of every record while a cube builds: kept inline.
inline bool TField::ValueBytes(TFieldBytes& bytes) const {
    FDataSet->checkActive();
    if (!directData() || OnGetText)
        return false;
    const int no = FFieldNo - 1;
    return !FDataSet->dataIsNull(no) && FDataSet->FieldBytes(no, bytes);
}

} // namespace kv
