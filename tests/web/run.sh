#!/usr/bin/env bash
# The page's browser tests: builds the page (web.sh), then drives it in Debian's
# headless Chromium through playwright-core (page_test.mjs), and the one file in
# Debian's Firefox and in WebKitGTK (engines_test.mjs). Skips, and succeeds,
# only when emscripten is missing and cannot be installed here; anything else
# missing is installed (as root) or is a failure.
set -euo pipefail
cd "$(dirname "$0")"
root=$(cd ../.. && pwd)

status=0
"$root/web.sh" >&2 || status=$?
if [ "$status" -eq 3 ]; then
  echo "page test: SKIPPED: emscripten is not installed and cannot be installed without root; the page was not built"
  exit 0
fi
[ "$status" -eq 0 ] || exit "$status"

# The page's sources follow the naming rules too, read against emscripten's headers.
tidy=$(command -v clang-tidy || command -v clang-tidy-14)
"$root/tests/check_naming.sh" "$tidy" "$root/build" "$root" --page

# The engines: Chromium, Debian's Firefox, and WebKitGTK's MiniBrowser driven by its
# WebDriver on an X server of the test's own.
# node and npm by their commands: a node from elsewhere may bring its own npm.
engines=(chromium firefox-esr webkit2gtk-driver xvfb)
command -v node >/dev/null || engines+=(nodejs)
command -v npm >/dev/null || engines+=(npm)
"$root/scripts/install-packages.sh" "page test" "${engines[@]}"

# playwright-core (Chromium) and puppeteer-core (Firefox, over WebDriver BiDi) bring
# no browser of their own; the lock file pins them.
for client in playwright-core puppeteer-core; do
  want=$(node -p "require('./package-lock.json').packages['node_modules/$client'].version")
  have=$(node -p "require('./node_modules/$client/package.json').version" 2>/dev/null || true)
  if [ "$want" != "$have" ]; then
    npm ci --no-audit --no-fund --loglevel=error >&2
    break
  fi
done

export ZG_WEB_PAGE_DIR="$root/build-web/page"
node --test page_test.mjs
node --test engines_test.mjs
