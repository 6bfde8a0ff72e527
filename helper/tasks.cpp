// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "tasks.h"

#include <QMetaEnum>

AbstractTask *createTask(const QVariantMap &args)
{
    const QMetaEnum tasks = Utils::staticMetaObject.enumerator(Utils::staticMetaObject.indexOfEnumerator("TaskId"));
    for (int i = 0; i < tasks.keyCount(); ++i) {
        const auto id = static_cast<Utils::TaskId>(i);
        // Only the key's presence selects the task; its value is the task's business.
        if (!args.contains(Utils::taskById(id))) {
            continue;
        }
        if (i % 2 == 1) {
            return new RuleTask(args, id);
        }
        return new DeviceTask(args, id);
    }
    return nullptr;
}
