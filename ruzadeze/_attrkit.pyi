# Type stubs of ruzadeze._attrkit, checked against the built module by
# scripts/check-stubs.py.

from ruzadeze._exception import ZoltraError as ZoltraError
from ruzadeze._ztr import ZTR as ZTR
