/*
 * Answers without asking the processor: the default values leave all three features false.
 */
#include "Processor.h"

namespace quorvane {

ProcessorFeatures Processor() noexcept { return {}; }

}  // namespace quorvane
