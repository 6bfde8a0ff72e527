// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "shortcutsmanager.h"

#include <QShortcut>
#include <QWidget>

#include <utility>

ShortcutsManager *ShortcutsManager::instance()
{
    // Function-local static: thread-safe first initialisation, destroyed at exit.
    static ShortcutsManager manager;
    return &manager;
}

void ShortcutsManager::reg(const QKeySequence &key, QWidget *widget, std::function<void()> action)
{
    auto *shortcut = new QShortcut(key, widget);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, shortcut, std::move(action), Qt::DirectConnection);
    shortcuts.append(shortcut);
}

void ShortcutsManager::clear()
{
    // Take the list first so that nothing a deletion triggers can see stale entries.
    const auto registered = std::exchange(shortcuts, {});
    for (const QPointer<QShortcut> &shortcut : registered) {
        delete shortcut.data();
    }
}
