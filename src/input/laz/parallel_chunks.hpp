#pragma once

#include <cstddef>
#include <functional>

namespace cloudthin::laz {

// Number of decoding threads to use for `chunk_count` chunks when `requested` workers are asked
// for (0 = one per available core): at least 1, at most one per chunk.
unsigned worker_count(unsigned requested, std::size_t chunk_count);

// Calls decode(worker, chunk) once for every chunk in [0, chunk_count) on `workers` threads
// (the calling thread is one of them). `worker` in [0, workers) lets each thread keep its own
// decoder state. After all threads have finished, rethrows the exception of the lowest-numbered
// chunk that failed, so the message does not depend on scheduling.
void for_each_chunk(std::size_t chunk_count, unsigned workers,
                    const std::function<void(unsigned worker, std::size_t chunk)>& decode);

} // namespace cloudthin::laz
