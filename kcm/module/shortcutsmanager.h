// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QShortcut;
class QWidget;

// The process-wide holder of the Ctrl+N / Delete shortcuts. The lists page and the
// editors all use the same two keys for their own tables, so whoever takes the keys
// clears the registry and registers its own pair.
class ShortcutsManager : public QObject
{
public:
    static ShortcutsManager *instance();

    // The shortcut is a child of widget and is active while widget's window is active.
    void reg(const QKeySequence &key, QWidget *widget, std::function<void()> action);

    // Deletes every registered shortcut that still exists and empties the registry.
    void clear();

    ShortcutsManager(const ShortcutsManager &) = delete;
    ShortcutsManager &operator=(const ShortcutsManager &) = delete;

private:
    ShortcutsManager() = default;
    // Dropping the list deletes nothing: each shortcut also belongs to its widget.
    ~ShortcutsManager() override = default;

    // Guarded pointers: a shortcut deleted together with its widget before the owner
    // cleared the registry must not be deleted a second time here.
    QList<QPointer<QShortcut>> shortcuts;
};
