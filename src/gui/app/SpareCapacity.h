// Giving back the room a vector kept from larger contents. The arrays the views build from a
// frame (vertices, picking positions, picture bytes, histogram values) are refilled in place
// frame after frame, so that streaming allocates nothing; but after one very large frame (a
// 5-million-point PLY file) they would go on holding hundreds of megabytes while small frames
// are shown. The room is given back only when it is large and more than twice what the
// contents need, so frames of a steady size never reallocate.
//
// Stateless; the caller owns the vector and its thread.
#pragma once

#include <cstddef>

namespace orbel::studio {

// Spare room up to this size is kept whatever the contents: a live frame's arrays stay below it.
inline constexpr std::size_t kKeptSpareBytes = std::size_t{1} << 20;

template <typename Vector>
void ReleaseSpareCapacity(Vector& values) {
    const std::size_t spareBytes = (values.capacity() - values.size()) * sizeof(typename Vector::value_type);
    if (spareBytes > kKeptSpareBytes && values.capacity() > 2 * values.size()) {
        values.shrink_to_fit();
    }
}

}  // namespace orbel::studio
