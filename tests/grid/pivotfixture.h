#pragma once
// The pivot grid control on a small cube for the widget tests: six dimensions (rows Регион,
// Город, Канал; columns Год; filters Товар, Клиент), recorded prompts, drops delivered as drag
// and drop events.

#include "grid/gridprompts.h"
#include "grid/korvanegrid.h"
#include "grid/pivotpanels.h"
#include "support/viewfixture.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>

#include <memory>
#include <optional>
#include <vector>

namespace kv::test {

// Answers the control's questions from scripts and records what it asked and showed.
class TFakePrompts : public IGridPrompts {
public:
    bool AskText(QWidget*, const QString& title, const QString& prompt, QString& text) override {
        Log << "ask " + title + " | " + prompt + " | " + text;
        if (Answers.empty())
            return false;
        const std::optional<QString> answer = Answers.front();
        Answers.erase(Answers.begin());
        if (!answer)
            return false;
        text = *answer;
        return true;
    }
    bool Confirm(QWidget*, const QString& title, const QString& question) override {
        Log << "confirm " + title + " | " + question;
        const bool yes = !Confirms.empty() && Confirms.front();
        if (!Confirms.empty())
            Confirms.erase(Confirms.begin());
        return yes;
    }
    void ShowError(QWidget*, const QString& message) override { Log << "error " + message; }

    std::vector<std::optional<QString>> Answers; // nullopt: cancelled
    std::vector<bool> Confirms;
    QStringList Log;
};

// Handles the queued notifications, also those that handling them queued (one round of
// sendPostedEvents leaves what it posts for the next).
inline void Flush() {
    for (int round = 0; round < 4; ++round)
        QCoreApplication::sendPostedEvents();
}

// The dimension IDs of a strip's panels, in strip order.
inline std::vector<int> PanelIDs(const TPivotPanel& strip) {
    std::vector<int> ids;
    for (const TDimPivotPanel* panel : strip.DimPanels())
        ids.push_back(panel->DimID());
    return ids;
}

inline QStringList PanelCaptions(const TPivotPanel& strip) {
    QStringList out;
    for (const TDimPivotPanel* panel : strip.DimPanels())
        out << panel->Caption();
    return out;
}

// A drag of Payload entering Strip and dropped at Pos (strip coordinates); the control's
// queued notifications are handled afterwards. False when the strip refused the drag.
inline bool DeliverDrop(TPivotPanel& strip, const QByteArray& payload, QPoint pos) {
    QMimeData data;
    data.setData(QString::fromLatin1(kDimensionMimeType), payload);
    QDragEnterEvent enter(pos, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&strip, &enter);
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(pos, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&strip, &move);
    QDropEvent drop(QPointF(pos), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&strip, &drop);
    Flush();
    return drop.isAccepted();
}

struct TPivotFixture {
    TPivotFixture() {
        facts = Table({{"Region", ftWideString},
                       {"City", ftWideString},
                       {"Channel", ftWideString},
                       {"Year", ftInteger},
                       {"Product", ftWideString},
                       {"Customer", ftWideString},
                       {"Amount", ftFloat}},
                      {
                          {"West", "Bonn", "Shop", 2020, "Tea", "Ann", 10.0},
                          {"East", "Cork", "Web", 2021, "Milk", "Bob", 20.0},
                          {"West", "Aachen", "Web", 2021, "Tea", "Bob", 5.0},
                      });
        BuildCube(cube, *facts, [](TCustomKorvane& c) {
            c.DefineFieldAsDimension("Region", "Регион", dgRow);
            c.DefineFieldAsDimension("City", "Город", dgRow);
            c.DefineFieldAsDimension("Channel", "Канал", dgRow);
            c.DefineFieldAsDimension("Year", "Год", dgCol);
            c.DefineFieldAsDimension("Product", "Товар", dgPage);
            c.DefineFieldAsDimension("Customer", "Клиент", dgPage);
            c.DefineFieldAsSummary("Amount");
        });
        kg = std::make_unique<TKorvaneGrid>();
        kg->SetPrompts(&prompts);
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPointSize(8);
        kg->setFont(f);
        kg->resize(900, 500);
        kg->SetKorvane(&cube);
        kg->show();
        (void)QTest::qWaitForWindowExposed(kg.get());
        Flush();
    }
    int ID(const char* field) const {
        TDimensionState* state = kg->FindDimensionFieldName(QString::fromLatin1(field));
        return state ? state->DimID() : -1;
    }
    std::vector<int> IDs(std::initializer_list<const char*> fields) const {
        std::vector<int> out;
        for (const char* f : fields)
            out.push_back(ID(f));
        return out;
    }
    // The default layout again.
    void Reset() {
        kg->GridInfo().SetAreas(IDs({"Region", "City", "Channel"}), IDs({"Year"}),
                                IDs({"Product", "Customer"}));
        Flush();
    }
    QByteArray Payload(int dimID, quint64 token = 0) const {
        return QByteArray::number(token ? token : kg->DragToken()) + ':' +
               QByteArray::number(dimID);
    }
    bool DropAt(TPivotPanel& strip, const QByteArray& payload, QPoint pos) {
        return DeliverDrop(strip, payload, pos);
    }
    // The same at a point of the strip's inner panel (where the dimension panels stand).
    bool Drop(TPivotPanel& strip, int dimID, QPoint backPos) {
        return DropAt(strip, Payload(dimID), strip.Back().mapTo(&strip, backPos));
    }

    std::unique_ptr<TTestTable> facts;
    TCustomKorvane cube;
    TFakePrompts prompts;
    std::unique_ptr<TKorvaneGrid> kg; // goes before the cube
};

} // namespace kv::test
