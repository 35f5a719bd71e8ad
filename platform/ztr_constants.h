/* Constants shared by the solver library and the ZTR namespace of the
 * package. Each list is an X-macro of (NAME, value); the library's C names
 * are ZTR_<LIST>_<NAME>, the Python names ZTR.<NAME> (errors also as
 * ZTR.ERROR_<NAME> and ZTR.Error.<NAME>). */
#ifndef ZTR_CONSTANTS_H
#define ZTR_CONSTANTS_H

/* Error codes returned by the library. */
#define ZTR_ERROR_LIST(X)             \
    X(OUT_OF_MEMORY, 7001)            \
    X(NULL_ARGUMENT, 7002)            \
    X(INVALID_ARGUMENT, 7003)         \
    X(UNKNOWN_ATTRIBUTE, 7004)        \
    X(DATA_NOT_AVAILABLE, 7005)       \
    X(INDEX_OUT_OF_RANGE, 7006)       \
    X(UNKNOWN_PARAMETER, 7007)        \
    X(VALUE_OUT_OF_RANGE, 7008)       \
    X(SIZE_LIMIT_EXCEEDED, 7009)      \
    X(CALLBACK, 7010)                 \
    X(FILE_READ, 7011)                \
    X(FILE_WRITE, 7012)               \
    X(NUMERIC, 7013)                  \
    X(IIS_NOT_INFEASIBLE, 7014)       \
    X(NOT_FOR_MIP, 7015)              \
    X(OPTIMIZATION_IN_PROGRESS, 7016) \
    X(DUPLICATES, 7017)               \
    X(Q_NOT_PSD, 7018)                \
    X(NOT_SUPPORTED, 7019)            \
    X(EXCEED_2B_NONZEROS, 7020)       \
    X(INVALID_PIECEWISE_OBJ, 7021)    \
    X(UPDATEMODE_CHANGE, 7022)        \
    X(MODEL_MODIFICATION, 7023)       \
    X(INVALID_BATCH_ID, 7024)         \
    X(BATCH_NOT_READY, 7025)          \
    X(TUNE_MODEL_TYPES, 7026)         \
    X(NETWORK, 7027)                  \
    X(NOT_IN_MODEL, 7101)             \
    X(FAILED_TO_CREATE_MODEL, 7102)   \
    X(INTERNAL, 7103)

/* Model status after a solve (attribute Status). */
#define ZTR_STATUS_LIST(X) \
    X(LOADED, 1)           \
    X(OPTIMAL, 2)          \
    X(INFEASIBLE, 3)       \
    X(INF_OR_UNBD, 4)      \
    X(UNBOUNDED, 5)        \
    X(CUTOFF, 6)           \
    X(ITERATION_LIMIT, 7)  \
    X(NODE_LIMIT, 8)       \
    X(TIME_LIMIT, 9)       \
    X(SOLUTION_LIMIT, 10)  \
    X(INTERRUPTED, 11)     \
    X(NUMERIC, 12)         \
    X(SUBOPTIMAL, 13)      \
    X(INPROGRESS, 14)      \
    X(USER_OBJ_LIMIT, 15)  \
    X(WORK_LIMIT, 16)      \
    X(MEM_LIMIT, 17)

/* Batch job states (attribute BatchStatus). */
#define ZTR_BATCH_LIST(X) \
    X(CREATED, 1)         \
    X(SUBMITTED, 2)       \
    X(ABORTED, 3)         \
    X(FAILED, 4)          \
    X(COMPLETED, 5)

/* Callback points ("where" codes); also bit numbers of a where mask. */
#define ZTR_WHERE_LIST(X) \
    X(POLLING, 0)         \
    X(MESSAGE, 1)         \
    X(PRESOLVE, 2)        \
    X(SIMPLEX, 3)         \
    X(BARRIER, 4)         \
    X(MIP, 5)             \
    X(MIPNODE, 6)         \
    X(MIPSOL, 7)          \
    X(MULTIOBJ, 8)        \
    X(IIS, 9)

/* Items a callback can ask for ("what" codes), by callback point. */
#define ZTR_WHAT_LIST(X)    \
    X(RUNTIME, 100)         \
    X(WORK, 101)            \
    X(MSG_STRING, 110)      \
    X(PRE_COLDEL, 120)      \
    X(PRE_ROWDEL, 121)      \
    X(SPX_ITRCNT, 130)      \
    X(SPX_OBJVAL, 131)      \
    X(SPX_PRIMINF, 132)     \
    X(SPX_DUALINF, 133)     \
    X(BARRIER_ITRCNT, 140)  \
    X(BARRIER_PRIMOBJ, 141) \
    X(BARRIER_DUALOBJ, 142) \
    X(MIP_OBJBST, 150)      \
    X(MIP_OBJBND, 151)      \
    X(MIP_NODCNT, 152)      \
    X(MIP_SOLCNT, 153)      \
    X(MIP_CUTCNT, 154)      \
    X(MIP_NODLFT, 155)      \
    X(MIP_ITRCNT, 156)      \
    X(MIPSOL_SOL, 160)      \
    X(MIPSOL_OBJ, 161)      \
    X(MIPSOL_OBJBST, 162)   \
    X(MIPSOL_OBJBND, 163)   \
    X(MIPSOL_NODCNT, 164)   \
    X(MIPSOL_SOLCNT, 165)   \
    X(MIPNODE_STATUS, 170)  \
    X(MIPNODE_REL, 171)     \
    X(MIPNODE_OBJBST, 172)  \
    X(MIPNODE_OBJBND, 173)  \
    X(MIPNODE_NODCNT, 174)  \
    X(MIPNODE_SOLCNT, 175)  \
    X(MULTIOBJ_OBJCNT, 180) \
    X(MULTIOBJ_SOLCNT, 181) \
    X(MULTIOBJ_SOL, 182)    \
    X(IIS_CONSTRMIN, 190)   \
    X(IIS_CONSTRMAX, 191)   \
    X(IIS_CONSTRGUESS, 192)

/* Node operation codes of nonlinear expression trees. */
#define ZTR_OPCODE_LIST(X) \
    X(CONSTANT, 0)         \
    X(VARIABLE, 1)         \
    X(PLUS, 2)             \
    X(MINUS, 3)            \
    X(MULTIPLY, 4)         \
    X(DIVIDE, 5)           \
    X(UMINUS, 6)           \
    X(SQUARE, 7)           \
    X(SQRT, 8)             \
    X(SIN, 9)              \
    X(COS, 10)             \
    X(TAN, 11)             \
    X(POW, 12)             \
    X(EXP, 13)             \
    X(LOG, 14)             \
    X(LOG2, 15)            \
    X(LOG10, 16)           \
    X(LOGISTIC, 17)

/* General constraint types (attribute GenConstrType). */
#define ZTR_GENCONSTR_LIST(X) \
    X(MAX, 0)                 \
    X(MIN, 1)                 \
    X(ABS, 2)                 \
    X(AND, 3)                 \
    X(OR, 4)                  \
    X(NORM, 5)                \
    X(INDICATOR, 6)           \
    X(PWL, 7)                 \
    X(POLY, 8)                \
    X(EXP, 9)                 \
    X(EXPA, 10)               \
    X(LOG, 11)                \
    X(LOGA, 12)               \
    X(POW, 13)                \
    X(SIN, 14)                \
    X(COS, 15)                \
    X(TAN, 16)                \
    X(LOGISTIC, 17)           \
    X(NL, 18)

#define ZTR_ERROR_ENTRY(name, value) ZTR_ERROR_##name = value,
#define ZTR_STATUS_ENTRY(name, value) ZTR_STATUS_##name = value,
#define ZTR_BATCH_ENTRY(name, value) ZTR_BATCH_##name = value,
#define ZTR_WHERE_ENTRY(name, value) ZTR_CB_##name = value,
#define ZTR_WHAT_ENTRY(name, value) ZTR_CB_##name = value,
#define ZTR_OPCODE_ENTRY(name, value) ZTR_OPCODE_##name = value,
#define ZTR_GENCONSTR_ENTRY(name, value) ZTR_GENCONSTR_##name = value,

enum { ZTR_ERROR_LIST(ZTR_ERROR_ENTRY) };
enum { ZTR_STATUS_LIST(ZTR_STATUS_ENTRY) };
enum { ZTR_BATCH_LIST(ZTR_BATCH_ENTRY) };
enum { ZTR_WHERE_LIST(ZTR_WHERE_ENTRY) };
enum { ZTR_WHAT_LIST(ZTR_WHAT_ENTRY) };
enum { ZTR_OPCODE_LIST(ZTR_OPCODE_ENTRY) };
enum { ZTR_GENCONSTR_LIST(ZTR_GENCONSTR_ENTRY) };

/* Senses, variable types, objective senses and limits. */
#define ZTR_LESS_EQUAL '<'
#define ZTR_GREATER_EQUAL '>'
#define ZTR_EQUAL '='
#define ZTR_CONTINUOUS 'C'
#define ZTR_BINARY 'B'
#define ZTR_INTEGER 'I'
#define ZTR_SEMICONT 'S'
#define ZTR_SEMIINT 'N'
#define ZTR_MINIMIZE 1
#define ZTR_MAXIMIZE (-1)
#define ZTR_INFINITY 1e100
#define ZTR_UNDEFINED 1e101
#define ZTR_MAXINT 2000000000
#define ZTR_SOS_TYPE1 1
#define ZTR_SOS_TYPE2 2

/* Basis status of variables and constraints (VBasis, CBasis). */
#define ZTR_BASIC 0
#define ZTR_NONBASIC_LOWER (-1)
#define ZTR_NONBASIC_UPPER (-2)
#define ZTR_SUPERBASIC (-3)

/* Value types and element kinds of the attribute catalogue. */
#define ZTR_TYPE_CHAR 0
#define ZTR_TYPE_INT 1
#define ZTR_TYPE_DOUBLE 2
#define ZTR_TYPE_STRING 3
#define ZTR_KIND_MODEL 0
#define ZTR_KIND_VAR 1
#define ZTR_KIND_CONSTR 2
#define ZTR_KIND_SOS 3
#define ZTR_KIND_QCONSTR 4
#define ZTR_KIND_GENCONSTR 5
#define ZTR_KIND_NLCONSTR 6

/* Parameter value types (ZTRgetparamtype). */
#define ZTR_PARAM_INT 1
#define ZTR_PARAM_DOUBLE 2
#define ZTR_PARAM_STRING 3

/* Longest name and text the library hands out or accepts. */
#define ZTR_MAX_NAMELEN 255
#define ZTR_MAX_STRLEN 512

#endif
