// The singular vectors of the final basis matrix of the last LP solve
// (ZTRsingularvectors); the linear engine works them out.
#include "engines/dispatch.hpp"
#include "solve/solve_run.hpp"

using namespace ztr;

ZTR_API int ZTRsingularvectors(ZTRmodel *model, double *left, double *right) {
    if (int rc = check_model(model)) return rc;
    if (int rc = check_not_busy(model)) return rc;
    const int m = (int) model->data.constrs.size();
    if (m > 0 && (!left || !right)) return set_error(model, ZTR_ERROR_NULL_ARGUMENT, "Output array is NULL");
    std::string why = "No basis available; solve the model as an LP first";
    if (!has_result(model) || !engine_singular_vectors(model->solve->res, m, left, right, why))
        return set_error(model, ZTR_ERROR_DATA_NOT_AVAILABLE, "%s", why.c_str());
    return 0;
}
