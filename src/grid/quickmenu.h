#pragma once
// TQuickMenu: a context menu whose items carry integer action codes. Choosing an item (or
// triggering its action) reports the code through ItemChosen of the menu at the top, also for
// the items of submenus. Separators carry -1.

#include <QMenu>

class QActionGroup;

namespace kv {

class TQuickMenu : public QMenu {
    Q_OBJECT

public:
    explicit TQuickMenu(QWidget* parent = nullptr);

    // A plain item.
    QAction* AddItem(const QString& caption, int code);
    // A check item, check-marked when Checked.
    QAction* AddCheckItem(const QString& caption, int code, bool checked);
    // A radio item of Group (items of one group exclude each other), checked when Checked.
    QAction* AddRadioItem(QActionGroup* group, const QString& caption, int code, bool checked);
    QActionGroup* NewRadioGroup();
    void AddSeparatorItem();
    // A submenu whose items report to this menu.
    TQuickMenu* AddSubMenu(const QString& caption);
    // Removes every item, submenu and radio group.
    void ClearItems();

    // The code of an action of this menu or its submenus (-1 for a separator or a foreign one).
    static int ActionCode(const QAction* action);

signals:
    void ItemChosen(int code);

private:
    QAction* add(QAction* action, int code);
    TQuickMenu* FRoot;
};

} // namespace kv
