#pragma once
// Which members of which dimensions velmora-cube pivot shows: --only D=M,... keeps just those
// members of D (with their ancestors and descendants), --hide D=M,... hides those; both take
// several members after one "D=". And what the outputs say about the filters in force.

#include <QString>
#include <QStringList>

#include <vector>

namespace kv {
class TDimensionState;
class TGridInfo;
} // namespace kv

namespace kv::cli {

// One --only or --hide value as given: "D=M1,M2,E=N1".
struct TMemberFilterOption {
    bool Only = false;
    QString Value;
};

// A parse-time check of a value: its first item must be DIMENSION=MEMBER. False and Error set
// otherwise.
bool CheckMemberFilterValue(const QString& option, const QString& value, QString& error);

// The dimension named Name: the display name, exact, else the only one equal without regard to
// case. Raises Exception listing the dimensions when there is none.
TDimensionState& FindDimension(TGridInfo& grid, const QString& name);
// The member of D that Name names: by caption, else by its qualified path ("A.B"). Raises
// Exception for a name that matches nothing (listing some members) or several members.
int FindMemberByName(const TDimensionState& d, const QString& name);

// Applies every --only, then every --hide. Within a value an item "X=M" starts a new dimension
// when X names one; any other item is a member of the dimension before it. Runs inside the
// caller's change of the grid and of its dimension states. Raises Exception for unknown names.
void ApplyMemberFilters(TGridInfo& grid, const std::vector<TMemberFilterOption>& options);

// A dimension that shows fewer than all its members.
struct TFilterInForce {
    QString Dimension;
    // True: only Members are shown (with their ancestors and descendants); false: Members are
    // hidden (with their descendants).
    bool Only = false;
    QStringList Members;
};

// What the grid hides now, dimension by dimension in area order (rows, columns, filters):
// dimensions named in OnlyDimensions are told by what they show, the others by what they
// hide. Empty groups are not members to tell.
std::vector<TFilterInForce> FiltersInForce(const TGridInfo& grid,
                                           const QStringList& onlyDimensions);
// "Регион: only Север, Юг; Канал: hidden Опт"
QString FiltersText(const std::vector<TFilterInForce>& filters);
// The display names of the dimensions that Options' --only values start with or switch to.
QStringList OnlyDimensions(TGridInfo& grid, const std::vector<TMemberFilterOption>& options);

} // namespace kv::cli
