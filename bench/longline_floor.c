/* The floor of the long line test's check: a minimal C loop comparing bytes received against
 * the repeating pattern, counting the bits that differ. No seeking, no slips: what the check
 * costs at the least. */
#include <stddef.h>
#include <stdint.h>

long long longline_floor(const unsigned char *bytes, size_t count, const unsigned char *pattern,
                         int period) {
    long long errors = 0;
    int at = 0;
    for (size_t i = 0; i < count; ++i) {
        errors += __builtin_popcount((unsigned)(bytes[i] ^ pattern[at]));
        if (++at == period)
            at = 0;
    }
    return errors;
}
