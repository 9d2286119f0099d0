# Sourced by the scripts that build for Windows once and keep the result: sets `cache` to the
# folder they keep it in, $XDG_CACHE_HOME/testeserial (~/.cache when unset; without a home, as
# on some CI runners, a build folder of the repository). Needs ROOT set.
if [ -n "${XDG_CACHE_HOME:-}" ]; then
    cache="$XDG_CACHE_HOME/testeserial"
elif [ -n "${HOME:-}" ]; then
    cache="$HOME/.cache/testeserial"
else
    cache="$ROOT/build-cache"
fi
