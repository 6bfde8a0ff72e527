// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "accountlistmodel.h"

// The system's groups (getgrent), root first; see AccountListModel for order and filters.
class GroupListModel : public AccountListModel
{
    Q_OBJECT

public:
    explicit GroupListModel(QObject *parent);

protected:
    QList<Account> readAccounts() const override;
};
