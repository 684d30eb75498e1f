#!/bin/bash
# The shipped program reads no test variable: no VELMARIS_TEST_ name is in its
# bytes, while each variable the test build's entry point takes is in the
# test build's (so that the search would find one).
#   check-test-variables.sh SHIPPED_EXE TEST_BUILD_EXE TEST_BUILD_MAIN_SOURCE
set -euo pipefail
shipped=$1 test_build=$2 source=$3
status=0
if grep -a -o 'VELMARIS_TEST_[A-Z_]*' "$shipped" | sort -u | grep .; then
    echo "the shipped program holds the names above"
    status=1
fi
names=$(grep -o 'Variable("VELMARIS_TEST_[A-Z_]*")' "$source" | grep -o 'VELMARIS_TEST_[A-Z_]*' | sort -u)
[[ -n $names ]] || { echo "no test variable found in $source"; exit 1; }
for name in $names; do
    grep -a -q "$name" "$test_build" || { echo "the test build does not hold $name"; status=1; }
done
exit $status
