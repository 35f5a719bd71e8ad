// A module whose start-up binds one C function from another module's table:
// a name the table lacks, a differing signature text, or a module without a
// table. Its import must fail with the binding error itself.
#include "interop.hpp"
#include "capi_sigs.hpp"

#define DEFINE_TEST_MODULE(name, variable) INTEROP_MODULE(name, variable)

static void *c_bound = nullptr;

DEFINE_TEST_MODULE(TEST_MODULE_NAME, m) {
#if defined(TEST_CASE_missing)
    c_bound = interop::bind_capi_raw("ruzadeze._basics", "_nothere", interop::SIG_PTR);
#elif defined(TEST_CASE_badsig)
    c_bound = interop::bind_capi_raw("ruzadeze._basics", "_ptr", "void *(PyObject*)");
#else
    c_bound = interop::bind_capi_raw("ruzadeze", "_ptr", interop::SIG_PTR);
#endif
    m.attr("bound") = c_bound != nullptr;
}
