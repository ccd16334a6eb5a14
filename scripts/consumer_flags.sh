# The compile flags of the consumer application (tests/consumer), on every
# system and every way it is built: sourced by scripts/consumer.sh and
# scripts/windows.sh. Errors, so that a warning in an installed header fails.
# The stricter sets users build with are among them.
VARDEL_CONSUMER_FLAGS=(-Wall -Wextra -Wpedantic -Wshadow -Wold-style-cast -Wnon-virtual-dtor -Werror)
# The same as a CMake list.
VARDEL_CONSUMER_CMAKE_FLAGS="$(IFS=';'; echo "${VARDEL_CONSUMER_FLAGS[*]}")"
