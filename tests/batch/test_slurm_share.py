#!/usr/bin/python3
"""gridmorph-batch's share of a Slurm array (slurm_share): every listed file
goes to exactly one task, or the task converts nothing and says why.

    test_slurm_share.py SOURCE_DIR
"""
import unittest

from unit_helpers import usage_failure  # the package under test found first
# pylint: disable=wrong-import-position
from gridmorph_batch.slurm_share import array_share  # noqa: E402


NAMES = [f"f{number}.plt" for number in range(10)]


class SlurmShares(unittest.TestCase):
    """Every listed file goes to exactly one array task, or the task stops."""

    # hazard | variables | the task's share (indices into NAMES)
    SHARES = [
        ("one task of one", {"SLURM_ARRAY_TASK_ID": "0"}, range(10)),
        ("--array=0-3, task 2", {"SLURM_ARRAY_TASK_ID": "2", "SLURM_ARRAY_TASK_COUNT": "4",
                                 "SLURM_ARRAY_TASK_MIN": "0", "SLURM_ARRAY_TASK_MAX": "3"}, [2, 6]),
        ("indices not from 0 (--array=5-7)", {"SLURM_ARRAY_TASK_ID": "6", "SLURM_ARRAY_TASK_COUNT": "3",
                                              "SLURM_ARRAY_TASK_MIN": "5", "SLURM_ARRAY_TASK_MAX": "7"}, [1, 4, 7]),
        ("a step (--array=0-14:2), task 6", {"SLURM_ARRAY_TASK_ID": "6", "SLURM_ARRAY_TASK_COUNT": "8",
                                             "SLURM_ARRAY_TASK_STEP": "2", "SLURM_ARRAY_TASK_MIN": "0",
                                             "SLURM_ARRAY_TASK_MAX": "14"}, [3]),
        ("more tasks than files", {"SLURM_ARRAY_TASK_ID": "11", "SLURM_ARRAY_TASK_COUNT": "12",
                                   "SLURM_ARRAY_TASK_MIN": "0", "SLURM_ARRAY_TASK_MAX": "11"}, []),
        ("no MIN and MAX: counted from the task", {"SLURM_ARRAY_TASK_ID": "3", "SLURM_ARRAY_TASK_COUNT": "2"},
         [0, 2, 4, 6, 8]),
    ]
    # hazard | variables | words of the message
    REFUSED = [
        ("uneven indices (--array=1,3,9)", {"SLURM_ARRAY_TASK_ID": "3", "SLURM_ARRAY_TASK_COUNT": "3",
                                            "SLURM_ARRAY_TASK_MIN": "1", "SLURM_ARRAY_TASK_MAX": "9"},
         ["index 3 among 3 tasks with indices 1 to 9;", "--array=0-7"]),
        ("a task off the step", {"SLURM_ARRAY_TASK_ID": "3", "SLURM_ARRAY_TASK_COUNT": "4",
                                 "SLURM_ARRAY_TASK_STEP": "2", "SLURM_ARRAY_TASK_MIN": "0",
                                 "SLURM_ARRAY_TASK_MAX": "6"},
         ["cannot tell this task's share: index 3 among 4 tasks with indices 0 to 6 in steps of 2;"]),
        ("no tasks", {"SLURM_ARRAY_TASK_ID": "0", "SLURM_ARRAY_TASK_COUNT": "0"}, ["cannot tell this task's share"]),
        ("a step of 0", {"SLURM_ARRAY_TASK_ID": "0", "SLURM_ARRAY_TASK_STEP": "0"}, ["cannot tell this task's share"]),
        ("a variable that is no number", {"SLURM_ARRAY_TASK_ID": "4", "SLURM_ARRAY_TASK_COUNT": "four"},
         ["cannot read the Slurm array variables"]),
        ("a task index that is no number", {"SLURM_ARRAY_TASK_ID": "x"},
         ["cannot read the Slurm array variables: SLURM_ARRAY_TASK_ID=x is not a whole number"]),
        ("a task index beyond the last, on the step", {
            "SLURM_ARRAY_TASK_ID": "9", "SLURM_ARRAY_TASK_COUNT": "4", "SLURM_ARRAY_TASK_STEP": "2",
            "SLURM_ARRAY_TASK_MIN": "1", "SLURM_ARRAY_TASK_MAX": "7"},
         ["SLURM_ARRAY_TASK_ID 9 lies outside SLURM_ARRAY_TASK_MIN 1 to SLURM_ARRAY_TASK_MAX 7"]),
        ("a task index before the first", {
            "SLURM_ARRAY_TASK_ID": "0", "SLURM_ARRAY_TASK_COUNT": "4", "SLURM_ARRAY_TASK_MIN": "1",
            "SLURM_ARRAY_TASK_MAX": "4"},
         ["SLURM_ARRAY_TASK_ID 0 lies outside SLURM_ARRAY_TASK_MIN 1 to SLURM_ARRAY_TASK_MAX 4"]),
    ]

    def test_shares(self):
        """The n-th name belongs to the task at place n mod the task count."""
        for hazard, variables, indices in self.SHARES:
            with self.subTest(hazard):
                share, places, log = array_share(NAMES, {**variables, "SLURM_CPUS_PER_TASK": "3",
                                                         "SLURM_ARRAY_JOB_ID": "77"})
                self.assertEqual(share, [NAMES[index] for index in indices])
                self.assertEqual(places, 3)
                self.assertEqual(log, f"gridmorph-batch.77_{variables['SLURM_ARRAY_TASK_ID']}.log")

    def test_the_tasks_of_an_array_cover_every_file_once(self):
        """A file in no share is never converted; one in two is converted twice at once."""
        for first, last, step in [(0, 7, 1), (5, 7, 1), (0, 14, 2), (3, 30, 3), (0, 0, 1), (1, 13, 4)]:
            indices = range(first, last + 1, step)
            with self.subTest(f"--array={first}-{last}:{step}"):
                taken = []
                for task in indices:
                    share, _, _ = array_share(NAMES, {
                        "SLURM_ARRAY_TASK_ID": str(task), "SLURM_ARRAY_TASK_COUNT": str(len(indices)),
                        "SLURM_ARRAY_TASK_STEP": str(step), "SLURM_ARRAY_TASK_MIN": str(first),
                        "SLURM_ARRAY_TASK_MAX": str(last)})
                    taken += share
                self.assertEqual(sorted(taken), sorted(NAMES))

    def test_refused(self):
        """A task that cannot tell its share converts nothing and says why."""
        for hazard, variables, words in self.REFUSED:
            with self.subTest(hazard), usage_failure(self, *words):
                array_share(NAMES, variables)

    def test_outside_an_array_task(self):
        """Without SLURM_ARRAY_TASK_ID every file is the run's."""
        self.assertIsNone(array_share(NAMES, {"SLURM_JOB_ID": "5"}))
        self.assertIsNone(array_share(NAMES, {"SLURM_ARRAY_TASK_ID": ""}))


if __name__ == "__main__":
    unittest.main()
