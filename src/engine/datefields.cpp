#include "engine/datefields.h"

#include "foundation/dataset.h"

#include <QLocale>

#include <memory>
#include <vector>

namespace kv {

const std::array<TDateFieldKind, kDateFieldKindCount> kDateFieldKinds = {{
    {"Year_", ftInteger, 0, "Год"},
    {"Quarter_", ftString, 20, "Квартал"},
    {"Month_", ftString, 20, "Месяц"},
    {"Week_", ftInteger, 0, "Неделя"},
    {"DayOfWeek_", ftString, 20, "День недели"},
    {"DayofMonth_", ftInteger, 0, "День месяца"},
    {"DayAsString_", ftString, 20, "Дата"},
}};

namespace {

enum : size_t { kYear, kQuarter, kMonth, kWeek, kDayOfWeek, kDayOfMonth, kDayAsString };

} // namespace

bool TDateFieldCalculator::TResolved::Valid(const TDataSet& ds) const {
    return Index >= 0 && Index < ds.FieldCount() && ds.Field(Index) == Field &&
           Field->FieldName() == Name;
}

TDateFieldCalculator::TDateFieldCalculator(QStringList dateFieldNames)
    : FNames(std::move(dateFieldNames)) {}

TDateFieldCalculator::TResolved TDateFieldCalculator::resolve(const TDataSet& ds,
                                                              const QString& name) {
    TResolved r;
    r.Field = ds.FindField(name);
    if (r.Field) {
        r.Name = r.Field->FieldName();
        r.Index = r.Field->Index();
    }
    return r;
}

bool TDateFieldCalculator::stale(const TDataSet& ds) const {
    if (FDataSet != &ds || FSets.size() != static_cast<size_t>(FNames.size()))
        return true;
    for (const TDateFieldSet& set : FSets) {
        if (set.Date.Field && !set.Date.Valid(ds))
            return true;
        for (const TResolved& r : set.Derived)
            if (r.Field && !r.Valid(ds))
                return true;
    }
    return false;
}

void TDateFieldCalculator::resolveAll(const TDataSet& ds) {
    FDataSet = &ds;
    FSets.assign(static_cast<size_t>(FNames.size()), {});
    for (qsizetype i = 0; i < FNames.size(); ++i) {
        TDateFieldSet& set = FSets[static_cast<size_t>(i)];
        set.Date = resolve(ds, FNames[i]);
        for (size_t k = 0; k < kDateFieldKinds.size(); ++k) {
            TResolved r = resolve(ds, QLatin1String(kDateFieldKinds[k].Prefix) + FNames[i]);
            // Only calculated fields take values while a record is calculated.
            if (r.Field && r.Field->Calculated())
                set.Derived[k] = r;
        }
    }
}

void TDateFieldCalculator::Calc(TDataSet& ds) {
    if (stale(ds))
        resolveAll(ds);
    auto put = [](TDateFieldSet& set, size_t kind, const QVariant& value) {
        if (TField* f = set.Derived[kind].Field)
            f->SetValue(value);
    };
    for (TDateFieldSet& set : FSets) {
        if (!set.Date.Field || set.Date.Field->IsNull())
            continue;
        const QDate date = set.Date.Field->AsDateTime().date();
        if (!date.isValid())
            continue;
        TDateValues fresh;
        const TDateValues* values = &fresh;
        if (FCaptions) {
            // A source holds few dates, each many times: their values are remembered.
            const qint64 day = date.toJulianDay();
            TDateValues& known = FKnown[static_cast<size_t>(day) % FKnown.size()];
            if (known.Day != day) {
                dateValues(date, known);
                known.Day = day;
            }
            values = &known;
        } else {
            dateValues(date, fresh);
        }
        for (size_t k = 0; k < kDateFieldKindCount; ++k)
            if (values->Values[k].isValid())
                put(set, k, values->Values[k]);
    }
}

void TDateFieldCalculator::dateValues(const QDate& date, TDateValues& values) const {
    values.Values[kYear] = date.year();
    // A month outside 1..12 leaves the quarter unset.
    const QString quarter = QuarterCaption(date.month());
    values.Values[kQuarter] = quarter.isNull() ? QVariant() : QVariant(quarter);
    if (FCaptions) {
        values.Values[kMonth] = FCaptions->Months[static_cast<size_t>(date.month() - 1)];
        values.Values[kDayOfWeek] = FCaptions->Days[static_cast<size_t>(date.dayOfWeek() - 1)];
    } else {
        values.Values[kMonth] = MonthCaption(date);
        values.Values[kDayOfWeek] = DayOfWeekCaption(date);
    }
    values.Values[kWeek] = IsoWeek(date);
    values.Values[kDayOfMonth] = date.day();
    values.Values[kDayAsString] = DayAsStringCaption(date);
}

void TDateFieldCalculator::FixCaptions() {
    TCaptions captions;
    // Any day of the month and of the week names it.
    for (int m = 1; m <= 12; ++m)
        captions.Months[static_cast<size_t>(m - 1)] = MonthCaption(QDate(2001, m, 1));
    // 1 January 2001 was a Monday.
    for (int d = 1; d <= 7; ++d)
        captions.Days[static_cast<size_t>(d - 1)] = DayOfWeekCaption(QDate(2001, 1, d));
    FCaptions = std::move(captions);
    FKnown.assign(kKnownDates, {});
}

std::function<void(TDataSet&)> DateFieldsHandlerForPart(const TDataSet& wholeSet) {
    const auto* handler = wholeSet.OnCalcFields.target<TDateFieldsHandler>();
    if (!handler || !handler->Calculator)
        return {};
    auto calculator = std::make_shared<TDateFieldCalculator>(handler->Calculator->Names());
    calculator->FixCaptions();
    return TDateFieldsHandler{std::move(calculator)};
}

bool IsDateFieldType(TFieldType type) {
    return type == ftDate || type == ftTime || type == ftDateTime || type == ftTimeStamp;
}

QStringList BuildDateFields(TDataSet& dataSet) {
    const bool wasOpen = dataSet.Active();
    QStringList names;
    try {
        dataSet.UpdateFieldDefs();
        dataSet.Close();
        const TFieldDefs& defs = dataSet.FieldDefs();
        for (int i = 0; i < defs.Count(); ++i)
            if (IsDateFieldType(defs[i].DataType))
                names.append(defs[i].Name);
        if (dataSet.FieldCount() == 0)
            for (int i = 0; i < defs.Count(); ++i)
                if (!dataSet.FindField(defs[i].Name)) // a source may repeat a column name
                    dataSet.CreateField(defs[i]);
        for (const QString& name : names)
            for (const TDateFieldKind& kind : kDateFieldKinds) {
                const QString fieldName = QLatin1String(kind.Prefix) + name;
                if (!dataSet.FindField(fieldName))
                    dataSet.AddCalculatedField(fieldName, kind.Type, kind.Size,
                                               QString::fromUtf8(kind.DisplayLabel));
            }
        if (!names.isEmpty()) {
            dataSet.OnCalcFields =
                TDateFieldsHandler{std::make_shared<TDateFieldCalculator>(names)};
        }
    } catch (...) {
        if (wasOpen && !dataSet.Active()) {
            try {
                dataSet.Open();
            } catch (...) {
                // The first error is the one to report.
            }
        }
        throw;
    }
    if (wasOpen)
        dataSet.Open();
    return names;
}

void CalcDateFields(TDataSet& dataSet, const QStringList& dateFieldNames) {
    TDateFieldCalculator(dateFieldNames).Calc(dataSet);
}

QString QuarterCaption(int month) {
    static const char* const kQuarters[] = {"I квартал", "II квартал", "III квартал", "IV квартал"};
    if (month < 1 || month > 12)
        return {};
    return QString::fromUtf8(kQuarters[(month - 1) / 3]);
}

QString MonthCaption(const QDate& date) {
    QString name = QLocale().standaloneMonthName(date.month(), QLocale::LongFormat);
    if (!name.isEmpty())
        name[0] = name[0].toUpper();
    return name;
}

QString DayOfWeekCaption(const QDate& date) {
    return QLocale().standaloneDayName(date.dayOfWeek(), QLocale::LongFormat);
}

QString DayAsStringCaption(const QDate& date) {
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

int IsoWeek(const QDate& date) {
    return date.weekNumber();
}

} // namespace kv
