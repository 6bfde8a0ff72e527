// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "zeltakcmodule.h"

namespace KCMSS {

// The frame of the security settings modules.
class SecurityKCModule : public KCMZS::ZeltaKCModule
{
    Q_OBJECT

public:
    SecurityKCModule(const QString &name, QWidget *parent, const QVariantList &args);
    ~SecurityKCModule() override;

    // Reset goes with Apply in every host, so both are offered or neither.
    void setResetButtonVisible(bool visible);
    bool isResetButtonVisible() const;
};

} // namespace KCMSS
