// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <testhook.h>

#include <QString>

// Internal: the hook through which tests read another audit-info file. Empty, the default,
// is the platform's fixed file; only auditstorage_testing.cpp, which the plug-in never
// contains, sets it.
namespace AuditStoragePrivate {
TestHook<QString> &auditInfoPathOverride();
} // namespace AuditStoragePrivate
