// Test-only program: reads a model file with the engine's own reader alone
// (nothing of the library on the way), solves it and prints one line,
// "<model status> <objective value>", or "refused" when the reader fails.
#include <cstdio>

#include "Highs.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <model file>\n", argv[0]);
        return 2;
    }
    Highs h;
    h.setOptionValue("output_flag", false);
    if (h.readModel(argv[1]) == HighsStatus::kError) {
        std::printf("refused\n");
        return 0;
    }
    h.run();
    std::printf("%s %.17g\n", h.modelStatusToString(h.getModelStatus()).c_str(), h.getInfo().objective_function_value);
    return 0;
}
