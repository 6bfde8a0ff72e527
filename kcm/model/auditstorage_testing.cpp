// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "auditstorage_testing.h"
#include "auditstorage_p.h"

void AuditStorageTesting::setAuditInfoPath(const QString &path)
{
    AuditStoragePrivate::auditInfoPathOverride().set(path);
}

void AuditStorageTesting::resetAuditInfoPath()
{
    AuditStoragePrivate::auditInfoPathOverride().set(QString());
}
