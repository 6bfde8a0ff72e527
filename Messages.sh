#! /usr/bin/env bash
# SPDX-FileCopyrightText: 2026 devicerules developers
# SPDX-License-Identifier: GPL-2.0-or-later
#
# The translation template, from the sources and the Designer forms. KDE's translation
# scripts run this from the top of the checkout with XGETTEXT, EXTRACTRC and podir set;
# scripts/extract-messages does the same for a local run.
dirs="common helper kcm platform tools"
# shellcheck disable=SC2046,SC2086 # file lists and the tools' own options are words
$EXTRACTRC $(find $dirs -name '*.ui' | LC_ALL=C sort) >> rc.cpp
# shellcheck disable=SC2046,SC2086
$XGETTEXT rc.cpp $(find $dirs \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) | LC_ALL=C sort) -o "$podir/zelta_kcm_devices_and_rules.pot"
rm -f rc.cpp
