/*
 * Builds small cubes with attached grids for the view tests and turns labels, members and cells
 * into plain strings or numbers that tests can compare. Each builder fills its fact table first,
 * then builds the cube from it, and only then hands the cube to the grid.
 */
#include "support/viewfixture.h"

namespace kv::test {

std::unique_ptr<TTestTable> Table(std::vector<TTestTable::TColumn> columns,
                                  std::vector<std::vector<QVariant>> rows) {
    return std::make_unique<TTestTable>(QStringLiteral("facts"), std::move(columns),
                                        std::move(rows));
}

std::unique_ptr<TTestTable> MakeSalesFacts() {
    return MakeSalesFacts(4.0);
}

TSalesGrid::TSalesGrid() {
    BuildCube(cube, *facts, [&](TCustomKorvane& c) {
        c.DefineFieldAsDimension("Region", "Регион", dgRow);
        c.DefineFieldAsDimension("Product", "Товар", dgCol);
        c.DefineFieldAsDimension("City", "Город", dgPage, cities.get(), "Id", "Parent", "Name",
                                 {"Name"});
        c.DefineFieldAsSummary("Amount");
        c.DefineFieldAsSummary("Qty");
    });
    grid.SetCube(&cube);
}

namespace {

// A group's caption goes in square brackets and children follow in parentheses: a group G holding
// a and b, followed by c, gives [G](a,b),c.
void treeText(const TDimMembers& list, QStringList& out) {
    for (int i = 0; i < list.Count(); ++i) {
        const TDimMember& m = list[i];
        QString s = m.IsGroup() ? "[" + m.Caption() + "]" : m.Caption();
        if (m.ChildMembers() && m.ChildMembers()->Count() > 0) {
            QStringList children;
            treeText(*m.ChildMembers(), children);
            s += "(" + children.join(",") + ")";
        }
        out << s;
    }
}

} // namespace

QString TreeText(const TDimensionState& state) {
    QStringList out;
    treeText(state.DimMembers(), out);
    return out.join(",");
}

QStringList SortedCaptions(const TDimensionState& state) {
    QStringList out;
    // SortRank yields member indices in sorted order, so the captions come out as sorted rather
    // than by index.
    for (int32_t i : state.SortRank())
        out << state.GetCaption(i);
    return out;
}

QStringList LabelTexts(const TLabelNodes& list) {
    QStringList out;
    for (int i = 0; i < list.Count(); ++i)
        out << list[i]->LabelText();
    return out;
}

TLabelNode* FindLabel(const TLabelNodes& list, const QString& text) {
    TLabelNode* found = nullptr;
    list.ForEachNode([&](TLabelNode& node) {
        // The walk is not stopped by a match, so the test on found keeps the first matching node
        // from being replaced by a later one.
        if (!found && node.LabelText() == text)
            found = &node;
    });
    return found;
}

QStringList LeafPaths(const std::vector<TLabelNode*>& leaves) {
    QStringList out;
    for (const TLabelNode* leaf : leaves) {
        QStringList parts;
        for (const TLabelNode* n = leaf; n; n = n->Parent())
            parts.prepend(n->LabelText());
        out << parts.join("/");
    }
    return out;
}

// Row r holds r in each of the n dimensions and 1 in V, so every dimension gets the same members.
// With n = 2 and members = 3 the rows are (0, 0, 1), (1, 1, 1) and (2, 2, 1).
TWideCube::TWideCube(int n, int members) {
    std::vector<TTestTable::TColumn> columns;
    for (int d = 0; d < n; ++d)
        columns.push_back({QString("D%1").arg(d), ftInteger});
    columns.push_back({"V", ftFloat});
    facts = Table(columns, {});
    for (int r = 0; r < members; ++r) {
        std::vector<QVariant> row(static_cast<size_t>(n), r);
        row.push_back(1.0);
        facts->AddRow(row);
    }
    BuildCube(cube, *facts, [&](TCustomKorvane& c) {
        for (int d = 0; d < n; ++d)
            c.DefineFieldAsDimension(QString("D%1").arg(d), dgPage);
        c.DefineFieldAsSummary("V");
    });
    grid.SetCube(&cube);
}

// An empty cell comes back as -1, so tests relying on that should avoid -1 as a real value.
double CellValue(TGridInfo& grid, int row, int col) {
    double v = 0;
    return grid.GetDataAsDouble(row, col, v) ? v : -1;
}

QStringList ColumnHeaders(const TGridInfo& grid) {
    QStringList out;
    for (const TSubLevelNode* node : grid.VisibleColSubLevelNodes()) {
        QStringList parts;
        // Joins the texts from the top sub-level node down to the leaf, giving one header per
        // visible data column.
        for (const TSubLevelNode* n = node; n; n = n->Parent())
            parts.prepend(n->Text());
        out << parts.join("/");
    }
    return out;
}

QString HiddenCaptions(const TDimensionState& state) {
    QStringList out;
    // Goes by member index, so the result does not depend on the sort order.
    for (int i = 0; i < state.MemberCount(); ++i)
        if (!state.GetVisible(i))
            out << state.GetCaption(i);
    return out.join(",");
}

} // namespace kv::test
