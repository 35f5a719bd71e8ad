# Type stubs of ruzadeze._ztr, checked against the built module by
# scripts/check-stubs.py.

class ZTR:
    """
    Constants of the solver library: error codes, status codes, callback codes, senses, variable types and limits.
    """

    ERROR_OUT_OF_MEMORY: int = 7001

    ERROR_NULL_ARGUMENT: int = 7002

    ERROR_INVALID_ARGUMENT: int = 7003

    ERROR_UNKNOWN_ATTRIBUTE: int = 7004

    ERROR_DATA_NOT_AVAILABLE: int = 7005

    ERROR_INDEX_OUT_OF_RANGE: int = 7006

    ERROR_UNKNOWN_PARAMETER: int = 7007

    ERROR_VALUE_OUT_OF_RANGE: int = 7008

    ERROR_SIZE_LIMIT_EXCEEDED: int = 7009

    ERROR_CALLBACK: int = 7010

    ERROR_FILE_READ: int = 7011

    ERROR_FILE_WRITE: int = 7012

    ERROR_NUMERIC: int = 7013

    ERROR_IIS_NOT_INFEASIBLE: int = 7014

    ERROR_NOT_FOR_MIP: int = 7015

    ERROR_OPTIMIZATION_IN_PROGRESS: int = 7016

    ERROR_DUPLICATES: int = 7017

    ERROR_Q_NOT_PSD: int = 7018

    ERROR_NOT_SUPPORTED: int = 7019

    ERROR_EXCEED_2B_NONZEROS: int = 7020

    ERROR_INVALID_PIECEWISE_OBJ: int = 7021

    ERROR_UPDATEMODE_CHANGE: int = 7022

    ERROR_MODEL_MODIFICATION: int = 7023

    ERROR_INVALID_BATCH_ID: int = 7024

    ERROR_BATCH_NOT_READY: int = 7025

    ERROR_TUNE_MODEL_TYPES: int = 7026

    ERROR_NETWORK: int = 7027

    ERROR_NOT_IN_MODEL: int = 7101

    ERROR_FAILED_TO_CREATE_MODEL: int = 7102

    ERROR_INTERNAL: int = 7103

    INTERNAL: int = 7103

    LOADED: int = 1

    OPTIMAL: int = 2

    INFEASIBLE: int = 3

    INF_OR_UNBD: int = 4

    UNBOUNDED: int = 5

    CUTOFF: int = 6

    ITERATION_LIMIT: int = 7

    NODE_LIMIT: int = 8

    TIME_LIMIT: int = 9

    SOLUTION_LIMIT: int = 10

    INTERRUPTED: int = 11

    NUMERIC: int = 12

    SUBOPTIMAL: int = 13

    INPROGRESS: int = 14

    USER_OBJ_LIMIT: int = 15

    WORK_LIMIT: int = 16

    MEM_LIMIT: int = 17

    BATCH_CREATED: int = 1

    BATCH_SUBMITTED: int = 2

    BATCH_ABORTED: int = 3

    BATCH_FAILED: int = 4

    BATCH_COMPLETED: int = 5

    OPCODE_CONSTANT: int = 0

    OPCODE_VARIABLE: int = 1

    OPCODE_PLUS: int = 2

    OPCODE_MINUS: int = 3

    OPCODE_MULTIPLY: int = 4

    OPCODE_DIVIDE: int = 5

    OPCODE_UMINUS: int = 6

    OPCODE_SQUARE: int = 7

    OPCODE_SQRT: int = 8

    OPCODE_SIN: int = 9

    OPCODE_COS: int = 10

    OPCODE_TAN: int = 11

    OPCODE_POW: int = 12

    OPCODE_EXP: int = 13

    OPCODE_LOG: int = 14

    OPCODE_LOG2: int = 15

    OPCODE_LOG10: int = 16

    OPCODE_LOGISTIC: int = 17

    GENCONSTR_MAX: int = 0

    GENCONSTR_MIN: int = 1

    GENCONSTR_ABS: int = 2

    GENCONSTR_AND: int = 3

    GENCONSTR_OR: int = 4

    GENCONSTR_NORM: int = 5

    GENCONSTR_INDICATOR: int = 6

    GENCONSTR_PWL: int = 7

    GENCONSTR_POLY: int = 8

    GENCONSTR_EXP: int = 9

    GENCONSTR_EXPA: int = 10

    GENCONSTR_LOG: int = 11

    GENCONSTR_LOGA: int = 12

    GENCONSTR_POW: int = 13

    GENCONSTR_SIN: int = 14

    GENCONSTR_COS: int = 15

    GENCONSTR_TAN: int = 16

    GENCONSTR_LOGISTIC: int = 17

    GENCONSTR_NL: int = 18

    LESS_EQUAL: str = '<'

    GREATER_EQUAL: str = '>'

    EQUAL: str = '='

    CONTINUOUS: str = 'C'

    BINARY: str = 'B'

    INTEGER: str = 'I'

    SEMICONT: str = 'S'

    SEMIINT: str = 'N'

    MINIMIZE: int = 1

    MAXIMIZE: int = -1

    INFINITY: float = 1e+100

    UNDEFINED: float = 1e+101

    MAXINT: int = 2000000000

    SOS_TYPE1: int = 1

    SOS_TYPE2: int = 2

    BASIC: int = 0

    NONBASIC_LOWER: int = -1

    NONBASIC_UPPER: int = -2

    SUPERBASIC: int = -3

    class Error:
        """
        Error codes of the solver library (ZoltraError.errno), as ZTR.ERROR_* without the prefix.
        """

        OUT_OF_MEMORY: int = 7001

        NULL_ARGUMENT: int = 7002

        INVALID_ARGUMENT: int = 7003

        UNKNOWN_ATTRIBUTE: int = 7004

        DATA_NOT_AVAILABLE: int = 7005

        INDEX_OUT_OF_RANGE: int = 7006

        UNKNOWN_PARAMETER: int = 7007

        VALUE_OUT_OF_RANGE: int = 7008

        SIZE_LIMIT_EXCEEDED: int = 7009

        CALLBACK: int = 7010

        FILE_READ: int = 7011

        FILE_WRITE: int = 7012

        NUMERIC: int = 7013

        IIS_NOT_INFEASIBLE: int = 7014

        NOT_FOR_MIP: int = 7015

        OPTIMIZATION_IN_PROGRESS: int = 7016

        DUPLICATES: int = 7017

        Q_NOT_PSD: int = 7018

        NOT_SUPPORTED: int = 7019

        EXCEED_2B_NONZEROS: int = 7020

        INVALID_PIECEWISE_OBJ: int = 7021

        UPDATEMODE_CHANGE: int = 7022

        MODEL_MODIFICATION: int = 7023

        INVALID_BATCH_ID: int = 7024

        BATCH_NOT_READY: int = 7025

        TUNE_MODEL_TYPES: int = 7026

        NETWORK: int = 7027

        NOT_IN_MODEL: int = 7101

        FAILED_TO_CREATE_MODEL: int = 7102

        INTERNAL: int = 7103

        __slots__: tuple[str, ...] = ()

    class Status:
        """
        Optimization status codes (the model's Status attribute): OPTIMAL, INFEASIBLE, TIME_LIMIT, ...
        """

        LOADED: int = 1

        OPTIMAL: int = 2

        INFEASIBLE: int = 3

        INF_OR_UNBD: int = 4

        UNBOUNDED: int = 5

        CUTOFF: int = 6

        ITERATION_LIMIT: int = 7

        NODE_LIMIT: int = 8

        TIME_LIMIT: int = 9

        SOLUTION_LIMIT: int = 10

        INTERRUPTED: int = 11

        NUMERIC: int = 12

        SUBOPTIMAL: int = 13

        INPROGRESS: int = 14

        USER_OBJ_LIMIT: int = 15

        WORK_LIMIT: int = 16

        MEM_LIMIT: int = 17

        __slots__: tuple[str, ...] = ()

    class Callback:
        """
        Callback codes: the points of a solve where a callback is called (the `where` argument: MIPSOL, MIPNODE, MIP, SIMPLEX, MESSAGE, ...) and what Model.cbGet reads at each (MIPSOL_OBJ, MIP_NODCNT, ...).
        """

        POLLING: int = 0

        MESSAGE: int = 1

        PRESOLVE: int = 2

        SIMPLEX: int = 3

        BARRIER: int = 4

        MIP: int = 5

        MIPNODE: int = 6

        MIPSOL: int = 7

        MULTIOBJ: int = 8

        IIS: int = 9

        RUNTIME: int = 100

        WORK: int = 101

        MSG_STRING: int = 110

        PRE_COLDEL: int = 120

        PRE_ROWDEL: int = 121

        SPX_ITRCNT: int = 130

        SPX_OBJVAL: int = 131

        SPX_PRIMINF: int = 132

        SPX_DUALINF: int = 133

        BARRIER_ITRCNT: int = 140

        BARRIER_PRIMOBJ: int = 141

        BARRIER_DUALOBJ: int = 142

        MIP_OBJBST: int = 150

        MIP_OBJBND: int = 151

        MIP_NODCNT: int = 152

        MIP_SOLCNT: int = 153

        MIP_CUTCNT: int = 154

        MIP_NODLFT: int = 155

        MIP_ITRCNT: int = 156

        MIPSOL_SOL: int = 160

        MIPSOL_OBJ: int = 161

        MIPSOL_OBJBST: int = 162

        MIPSOL_OBJBND: int = 163

        MIPSOL_NODCNT: int = 164

        MIPSOL_SOLCNT: int = 165

        MIPNODE_STATUS: int = 170

        MIPNODE_REL: int = 171

        MIPNODE_OBJBST: int = 172

        MIPNODE_OBJBND: int = 173

        MIPNODE_NODCNT: int = 174

        MIPNODE_SOLCNT: int = 175

        MULTIOBJ_OBJCNT: int = 180

        MULTIOBJ_SOLCNT: int = 181

        MULTIOBJ_SOL: int = 182

        IIS_CONSTRMIN: int = 190

        IIS_CONSTRMAX: int = 191

        IIS_CONSTRGUESS: int = 192

        __slots__: tuple[str, ...] = ()

    class Batch:
        """
        Batch job status codes (a Batch's BatchStatus), as ZTR.BATCH_* without the prefix.
        """

        CREATED: int = 1

        SUBMITTED: int = 2

        ABORTED: int = 3

        FAILED: int = 4

        COMPLETED: int = 5

        __slots__: tuple[str, ...] = ()

    class Opcode:
        """
        Opcodes of the nodes of a nonlinear expression tree (Model.addNLConstrAdv), as ZTR.OPCODE_* without the prefix.
        """

        CONSTANT: int = 0

        VARIABLE: int = 1

        PLUS: int = 2

        MINUS: int = 3

        MULTIPLY: int = 4

        DIVIDE: int = 5

        UMINUS: int = 6

        SQUARE: int = 7

        SQRT: int = 8

        SIN: int = 9

        COS: int = 10

        TAN: int = 11

        POW: int = 12

        EXP: int = 13

        LOG: int = 14

        LOG2: int = 15

        LOG10: int = 16

        LOGISTIC: int = 17

        __slots__: tuple[str, ...] = ()

    class GenConstr:
        """
        Kinds of general constraints (a GenConstr's GenConstrType), as ZTR.GENCONSTR_* without the prefix.
        """

        MAX: int = 0

        MIN: int = 1

        ABS: int = 2

        AND: int = 3

        OR: int = 4

        NORM: int = 5

        INDICATOR: int = 6

        PWL: int = 7

        POLY: int = 8

        EXP: int = 9

        EXPA: int = 10

        LOG: int = 11

        LOGA: int = 12

        POW: int = 13

        SIN: int = 14

        COS: int = 15

        TAN: int = 16

        LOGISTIC: int = 17

        NL: int = 18

        __slots__: tuple[str, ...] = ()

    __slots__: tuple[str, ...] = ()
