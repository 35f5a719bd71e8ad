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
    if (!has_result(model))
        return set_error(model, ZTR_ERROR_DATA_NOT_AVAILABLE, "No basis available; solve the model as an LP first");
    std::string err;
    if (int rc = engine_singular_vectors(model->solve->res, m, left, right, err))
        return set_error(model, rc, "%s", err.c_str());
    return 0;
}
