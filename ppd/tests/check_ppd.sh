#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Runs cupstestppd on a PPD; exit 77 tells CTest the check was skipped.
if ! command -v cupstestppd >/dev/null 2>&1; then
    echo "cupstestppd not found (Debian package cups-client): skipped"
    exit 77
fi
# The filters it names are checked where the install puts them (install.layout).
exec cupstestppd -I filters "$1"
