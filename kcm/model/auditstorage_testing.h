// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <QString>

// Test seam: only tests include this header and link the test-only library
// devicerules_kcm_model_testing that defines it. Production code always reads the
// platform's fixed audit-info file.
namespace AuditStorageTesting {
void setAuditInfoPath(const QString &path);
// Back to the fixed path.
void resetAuditInfoPath();
} // namespace AuditStorageTesting
