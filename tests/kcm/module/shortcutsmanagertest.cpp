// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "shortcutsmanager.h"
#include "activewindow.h"

#include <QApplication>
#include <QPointer>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <memory>

namespace {
const QKeySequence AddKey(Qt::CTRL | Qt::Key_N);
const QKeySequence DeleteKey(Qt::Key_Delete);

// One owner of the keys: counts how often each of its two actions ran.
struct Owner
{
    // Comes first because the tests set it by aggregate initialization, as in Owner{&window}. The
    // widget is not owned and must be set before take().
    QWidget *widget = nullptr;
    int added = 0;
    int removed = 0;

    // Makes this owner the current one. Clearing comes first because Qt treats two enabled
    // shortcuts with the same key in one window as ambiguous and activates neither. The callbacks
    // capture this, so the Owner must stay in place while its keys can still fire.
    void take()
    {
        ShortcutsManager::instance()->clear();
        ShortcutsManager::instance()->reg(AddKey, widget, [this] { ++added; });
        ShortcutsManager::instance()->reg(DeleteKey, widget, [this] { ++removed; });
    }
};

void press(QWidget *target, const QKeySequence &key)
{
    // Only the first chord of the sequence is sent, split into key and modifiers: Ctrl+N becomes
    // Key_N with ControlModifier, Delete becomes Key_Delete with none.
    const int code = key[0];
    QTest::keyClick(target, Qt::Key(code & ~Qt::KeyboardModifierMask), Qt::KeyboardModifiers(code & Qt::KeyboardModifierMask));
}
} // namespace

// Checks the shared ShortcutsManager with real QShortcut objects and simulated key presses. Tests
// that need a key to fire activate a window first, since window shortcuts react only there; the
// others just inspect or count the child shortcuts.
class ShortcutsManagerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs after each test function and data row. The manager outlives them, and their local
    // windows are already destroyed by now.
    void cleanup()
    {
        ShortcutsManager::instance()->clear();
    }

    void instanceIsUnique()
    {
        QVERIFY(ShortcutsManager::instance() != nullptr);
        QCOMPARE(ShortcutsManager::instance(), ShortcutsManager::instance());
    }

    void regMakesWindowShortcutOnWidget()
    {
        QWidget window;
        auto *child = new QWidget(&window);
        ShortcutsManager::instance()->reg(AddKey, child, [] {});
        const auto shortcuts = child->findChildren<QShortcut *>();
        QCOMPARE(shortcuts.size(), 1);
        QCOMPARE(shortcuts.first()->parent(), child);
        QCOMPARE(shortcuts.first()->key(), AddKey);
        QCOMPARE(shortcuts.first()->context(), Qt::WindowShortcut);
    }

    void onlyNewOwnerReacts_data()
    {
        QTest::addColumn<QKeySequence>("key");
        QTest::addColumn<int>("added");
        QTest::addColumn<int>("removed");
        QTest::newRow("ctrl+n") << AddKey << 1 << 0;
        QTest::newRow("delete") << DeleteKey << 0 << 1;
        // Neither owner registers Insert, so both counters must stay at zero.
        QTest::newRow("other key") << QKeySequence(Qt::Key_Insert) << 0 << 0;
    }

    void onlyNewOwnerReacts()
    {
        QFETCH(QKeySequence, key);
        QFETCH(int, added);
        QFETCH(int, removed);

        QWidget window;
        Owner first{new QWidget(&window)};
        Owner second{new QWidget(&window)};
        QVERIFY(activate(&window));

        first.take();
        // Checked for non-null before the handover, so that a null pointer afterwards proves
        // deletion. No event loop runs in between, so the deletion has to be immediate.
        QPointer<QShortcut> firstShortcut = first.widget->findChild<QShortcut *>();
        QVERIFY(firstShortcut);
        second.take();

        // The previous owner's shortcuts are gone, not merely disconnected.
        QVERIFY(firstShortcut.isNull());
        QVERIFY(first.widget->findChildren<QShortcut *>().isEmpty());
        QCOMPARE(second.widget->findChildren<QShortcut *>().size(), 2);

        press(&window, key);
        QCOMPARE(second.added, added);
        QCOMPARE(second.removed, removed);
        QCOMPARE(first.added, 0);
        QCOMPARE(first.removed, 0);
    }

    void inactiveWindowDoesNotFire_data()
    {
        QTest::addColumn<QKeySequence>("key");
        QTest::newRow("ctrl+n") << AddKey;
        QTest::newRow("delete") << DeleteKey;
    }

    void inactiveWindowDoesNotFire()
    {
        QFETCH(QKeySequence, key);

        QWidget owning;
        QWidget other;
        // Placed side by side so that neither window covers the other.
        owning.setGeometry(0, 0, 100, 100);
        other.setGeometry(200, 0, 100, 100);
        Owner owner{&owning};
        owner.take();

        // Both windows are shown; only the other one is active.
        owning.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owning));
        QVERIFY(activate(&other));
        QVERIFY(owning.isVisible());
        QVERIFY(!owning.isActiveWindow());
        // Tries both routes: the key in the active window, then sent straight to the inactive
        // owner.
        press(&other, key);
        press(&owning, key);
        QCOMPARE(owner.added + owner.removed, 0);

        // The same key fires once the owner's window is the active one.
        QVERIFY(activate(&owning));
        press(&owning, key);
        // The sum serves both rows: Ctrl+N gives 1 + 0, Delete gives 0 + 1. It also shows that the
        // earlier zero came from inactivity, not from a missing registration.
        QCOMPARE(owner.added + owner.removed, 1);
    }

    void clearDeletesEachShortcutOnce()
    {
        QWidget window;
        Owner owner{&window};
        owner.take();
        const auto shortcuts = window.findChildren<QShortcut *>();
        QCOMPARE(shortcuts.size(), 2);

        int destroyed = 0;
        for (QShortcut *shortcut : shortcuts) {
            // Counts real deletions; a deferred delete would still leave 0 at the first
            // comparison.
            connect(shortcut, &QObject::destroyed, this, [&destroyed] { ++destroyed; });
        }
        ShortcutsManager::instance()->clear();
        QCOMPARE(destroyed, 2);
        // A second clear has nothing left to delete (a double delete would show under ASan).
        ShortcutsManager::instance()->clear();
        QCOMPARE(destroyed, 2);
        QVERIFY(window.findChildren<QShortcut *>().isEmpty());
    }

    void clearOnEmptyRegistry()
    {
        QWidget window;
        // Uses the same key as a registered shortcut would, so neither key nor parent can justify
        // deleting it.
        auto *foreign = new QShortcut(AddKey, &window);
        ShortcutsManager::instance()->clear();
        ShortcutsManager::instance()->clear();
        // Shortcuts the registry never took are not its to delete.
        QCOMPARE(window.findChildren<QShortcut *>(), QList<QShortcut *>{foreign});
    }

    void widgetDeletedBeforeClear()
    {
        auto window = std::make_unique<QWidget>();
        Owner owner{window.get()};
        owner.take();
        // Deletes the child shortcuts while they are still registered, and leaves owner.widget
        // dangling, so owner must not be used again.
        window.reset();
        // The shortcuts went with their widget; clearing must not touch them again.
        ShortcutsManager::instance()->clear();

        // A fresh owner shows that the registry still works after its entries died early.
        QWidget next;
        Owner nextOwner{&next};
        nextOwner.take();
        QCOMPARE(next.findChildren<QShortcut *>().size(), 2);
    }
};

QTEST_MAIN(ShortcutsManagerTest)

#include "shortcutsmanagertest.moc"
