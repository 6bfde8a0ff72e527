// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "userlistmodel.h"

#include <pwd.h>

UserListModel::UserListModel(QObject *parent)
    : AccountListModel("UID", parent)
{
    reload();
}

QList<AccountListModel::Account> UserListModel::readAccounts() const
{
    QList<Account> result;
    setpwent();
    while (const passwd *entry = getpwent()) {
        result.append({QString::fromLocal8Bit(entry->pw_name), static_cast<quint32>(entry->pw_uid)});
    }
    endpwent();
    return result;
}
