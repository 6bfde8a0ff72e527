// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "grouplistmodel.h"

#include <grp.h>

GroupListModel::GroupListModel(QObject *parent)
    : AccountListModel("GID", parent)
{
    reload();
}

QList<AccountListModel::Account> GroupListModel::readAccounts() const
{
    QList<Account> result;
    setgrent();
    while (const group *entry = getgrent()) {
        result.append({QString::fromLocal8Bit(entry->gr_name), static_cast<quint32>(entry->gr_gid)});
    }
    endgrent();
    return result;
}
