/*
 * Builds menus whose actions each hold an integer code as a dynamic property. add() stores the
 * code and wires the action straight to the top menu's ItemChosen, so submenus relay nothing.
 * Every submenu shares its parent's FRoot, however deep it sits.
 */
#include "grid/quickmenu.h"

#include <QActionGroup>

namespace kv {

namespace {
constexpr const char* kCodeProperty = "kvActionCode";
}

TQuickMenu::TQuickMenu(QWidget* parent) : QMenu(parent), FRoot(this) {}

QAction* TQuickMenu::add(QAction* action, int code) {
    action->setProperty(kCodeProperty, code);
    TQuickMenu* root = FRoot;
    connect(action, &QAction::triggered, root, [root, code] { emit root->ItemChosen(code); });
    return action;
}

QAction* TQuickMenu::AddItem(const QString& caption, int code) {
    return add(addAction(caption), code);
}

QAction* TQuickMenu::AddCheckItem(const QString& caption, int code, bool checked) {
    QAction* a = AddItem(caption, code);
    a->setCheckable(true);
    a->setChecked(checked);
    return a;
}

QActionGroup* TQuickMenu::NewRadioGroup() {
    auto* group = new QActionGroup(this);
    group->setExclusive(true);
    return group;
}

QAction* TQuickMenu::AddRadioItem(QActionGroup* group, const QString& caption, int code,
                                  bool checked) {
    QAction* a = AddItem(caption, code);
    a->setCheckable(true);
    // The group comes before the check mark, so that checking this item clears the one checked
    // earlier in the exclusive group.
    a->setActionGroup(group);
    a->setChecked(checked);
    return a;
}

void TQuickMenu::AddSeparatorItem() {
    addSeparator()->setProperty(kCodeProperty, -1);
}

TQuickMenu* TQuickMenu::AddSubMenu(const QString& caption) {
    auto* sub = new TQuickMenu(this);
    // Must be set before items are added, as add() reads FRoot at that moment.
    sub->FRoot = FRoot;
    sub->setTitle(caption);
    addMenu(sub)->setProperty(kCodeProperty, -1);
    return sub;
}

void TQuickMenu::ClearItems() {
    clear();
    // clear() leaves submenus and radio groups behind as child objects. Deferred deletion lets a
    // handler running in one of them finish.
    for (QObject* child : children())
        if (qobject_cast<QActionGroup*>(child) || qobject_cast<QMenu*>(child))
            child->deleteLater();
}

int TQuickMenu::ActionCode(const QAction* action) {
    if (!action)
        return -1;
    const QVariant v = action->property(kCodeProperty);
    return v.isValid() ? v.toInt() : -1;
}

} // namespace kv
