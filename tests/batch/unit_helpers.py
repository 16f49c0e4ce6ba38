"""What the batch's unit tests share (imported by them first, not a test
itself): the package under test found in the source tree, SOURCE_DIR (the
test's argument, taken off so that unittest does not see it), and the
check of a usage error."""
import contextlib
import unittest
import os
import sys

SOURCE = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
sys.path.insert(0, os.path.join(SOURCE, "src", "batch"))
sys.dont_write_bytecode = True
# pylint: disable-next=wrong-import-position
from gridmorph_batch.messages import UsageError  # noqa: E402


@contextlib.contextmanager
def usage_failure(test, *expected_words):
    """Expects the block to raise the error that ends a run with status 2,
    its message holding EXPECTED_WORDS."""
    with test.assertRaises(UsageError) as raised:
        yield
    for word in expected_words:
        test.assertIn(word, str(raised.exception))


def run_tests():
    """Runs the module's tests; once every other case passed, a skipped one
    makes the run ctest's skip (status 77): a machine without what a case
    needs never passes as if it had run it."""
    result = unittest.main(module="__main__", exit=False).result
    for case, reason in result.skipped:
        print(f"skipped: {case.id()}: {reason}")
    sys.exit(1 if not result.wasSuccessful() else 77 if result.skipped else 0)
