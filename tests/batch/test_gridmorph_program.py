#!/usr/bin/python3
"""What gridmorph-batch knows of gridmorph (gridmorph_program): the name
handed to gridmorph, a plain name only where none of gridmorph's own rules
touches it.

    test_gridmorph_program.py SOURCE_DIR
"""
import os
import tempfile
import unittest

import unit_helpers  # noqa: F401  pylint: disable=unused-import  # the package under test, found first
# pylint: disable=wrong-import-position
from gridmorph_batch.gridmorph_program import name_for_gridmorph  # noqa: E402
from gridmorph_batch.shared_facts import NAME_BYTES  # noqa: E402


class NameForGridmorph(unittest.TestCase):
    """gridmorph gets a plain name only where none of its own rules touches
    it; else the open file as /dev/fd/N."""

    def setUp(self):
        self.work = tempfile.TemporaryDirectory()  # pylint: disable=consider-using-with  # ends in tearDown
        self.addCleanup(self.work.cleanup)
        self.directory_fd = os.open(self.work.name, os.O_RDONLY | os.O_DIRECTORY)
        self.addCleanup(os.close, self.directory_fd)
        self.directory_bytes = len(os.fsencode(os.path.realpath(self.work.name)))

    def test_names(self):
        """Each name gridmorph would read otherwise goes by descriptor."""
        fits = NAME_BYTES - self.directory_bytes - 1
        # hazard | name | whether it goes as /dev/fd/N
        table = [("a plain name", "dens.plt", False),
                 ("-h at the start: a request for help", "-h2o.plt", True),
                 ("-h inside is harmless", "h2o-h.plt", False),
                 ("-vec anywhere: skipped", "orbital-vec.plt", True),
                 ("-vec at the start", "-vec.plt", True),
                 ("a blank at the start: stripped", " dens.plt", True),
                 ("a blank at the end: stripped", "dens.plt ", True),
                 ("a blank inside is kept", "my dens.plt", False),
                 ("~/ expanded to the home folder", "~/dens.plt", True),
                 ("a ~ not followed by /", "~dens.plt", False),
                 ("a tab", "tab\tdens.plt", True),
                 ("a newline", "new\nline.plt", True),
                 ("DEL", "del\x7f.plt", True),
                 ("bytes that are not UTF-8 pass as they are", os.fsdecode(b"\xff\xfe.plt"), False),
                 ("a full path of exactly the limit", "d" * fits, False),
                 ("a full path one byte over the limit: cut by gridmorph", "d" * (fits + 1), True)]
        for hazard, name, by_descriptor in table:
            with self.subTest(hazard):
                self.assertEqual(name_for_gridmorph(self.directory_fd, name, 7),
                                 ("/dev/fd/7", True) if by_descriptor else (name, False))


if __name__ == "__main__":
    unittest.main()
