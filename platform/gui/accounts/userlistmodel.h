// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "accountlistmodel.h"

// The system's user accounts (getpwent), root first; see AccountListModel for order and filters.
class UserListModel : public AccountListModel
{
    Q_OBJECT

public:
    explicit UserListModel(QObject *parent);

protected:
    QList<Account> readAccounts() const override;
};
