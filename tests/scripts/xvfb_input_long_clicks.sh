#!/usr/bin/env bash
# Clicks held 60 and 90 ms act exactly once each, in a real X window: xvfb_input.sh with
# those hold times, as a test of its own that runs beside the one of 0 and 30 ms.
# Usage: xvfb_input_long_clicks.sh /path/to/volumarizer
exec bash "$(dirname "${BASH_SOURCE[0]}")/xvfb_input.sh" \
  "${1:?usage: xvfb_input_long_clicks.sh /path/to/volumarizer}" 60 90
