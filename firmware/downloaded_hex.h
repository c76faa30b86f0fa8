// The downloaded firmware text, checked before the loader path writes any of it.
#pragma once

namespace mira {

struct Context;

// Reads the text at path strictly by address (hex_strict.h). A record whose checksum is wrong, a
// line that is no well-formed record, or no end-of-file record means the download is damaged:
// the user is told which line (notice and trace, through ctx) and true is returned, so nothing is
// sent. Other differences from the loader path's reading (gaps, order, an address record in
// mid-file) are traced as one warning line and false is returned: the catalogue's checksum
// vouches for the loader path's reading. A file that cannot be read is left to the reading that
// follows (false).
bool RefuseDamagedHex(Context& ctx, const char* path);

}  // namespace mira
