"""What the batch takes from Slurm: the CPUs a job's task was given, the job
log's name in an array task, and, asked for with --array-share, an array
task's share of the listed files (the n-th name belongs to the task at
place n mod the task count)."""

import collections
import os

from .messages import UsageError, escaped

# An array task: its index, its place among the tasks (from 0), their count.
ArrayTask = collections.namedtuple("ArrayTask", "task_id place tasks")


def _number(environ, name, default):
    value = environ.get(name, default)
    try:
        return int(value)
    except ValueError as error:
        raise UsageError(f"cannot read the Slurm array variables: {name}={escaped(str(value))} is not a"
                         " whole number") from error


def array_task(environ):
    """The array task the process runs as (by ENVIRON), or None outside one;
    raises UsageError when its place cannot be told."""
    if not environ.get("SLURM_ARRAY_TASK_ID"):
        return None
    task_id = _number(environ, "SLURM_ARRAY_TASK_ID", "")
    tasks = _number(environ, "SLURM_ARRAY_TASK_COUNT", "1")
    step = _number(environ, "SLURM_ARRAY_TASK_STEP", "1")
    first = _number(environ, "SLURM_ARRAY_TASK_MIN", task_id)
    last = _number(environ, "SLURM_ARRAY_TASK_MAX", first + (tasks - 1) * step)
    if not first <= task_id <= last:
        # Another task's index: its share would be converted twice at once.
        raise UsageError(f"cannot tell this task's share: SLURM_ARRAY_TASK_ID {task_id} lies outside"
                         f" SLURM_ARRAY_TASK_MIN {first} to SLURM_ARRAY_TASK_MAX {last}")
    offset = task_id - first
    # Only evenly spaced indices (--array=0-7, --array=0-14:2) tell a task its
    # place; with others (--array=1,3,9) some files would go to no task.
    if tasks < 1 or step < 1 or last - first != (tasks - 1) * step or offset % step:
        # The index is SLURM's, not a place: task 9 of --array=1,3,9 is the
        # third of three, so the line names the index and the array apart.
        steps = f" in steps of {step}" if step != 1 else ""
        raise UsageError(f"cannot tell this task's share: index {task_id} among {tasks} tasks with indices {first}"
                         f" to {last}{steps}; use evenly spaced indices, such as --array=0-7")
    return ArrayTask(task_id, offset // step, tasks)


def task_places(environ, processors):
    """How many conversions a Slurm job's task runs at once: its
    SLURM_CPUS_PER_TASK, or else the PROCESSORS of its CPU set (what -n 2 or
    --exclusive gave it), no more than SLURM_CPUS_ON_NODE where Slurm binds
    no CPUs.  PROCESSORS outside a Slurm job."""
    if not (environ.get("SLURM_JOB_ID") or environ.get("SLURM_ARRAY_TASK_ID")):
        return processors
    if environ.get("SLURM_CPUS_PER_TASK"):
        return max(1, _number(environ, "SLURM_CPUS_PER_TASK", "1"))
    if environ.get("SLURM_CPUS_ON_NODE"):
        return max(1, min(processors, _number(environ, "SLURM_CPUS_ON_NODE", "1")))
    return processors


def task_log_name(environ):
    """The job log of an array task, gridmorph-batch.JOB_TASK.log (a task
    requeued for the N-th time: gridmorph-batch.JOB_TASK.restartN.log, so
    that the first attempt's log stays); None outside an array task."""
    if not environ.get("SLURM_ARRAY_TASK_ID"):
        return None
    name = f"gridmorph-batch.{environ.get('SLURM_ARRAY_JOB_ID', 'job')}_{environ['SLURM_ARRAY_TASK_ID']}"
    restarts = environ.get("SLURM_RESTART_COUNT", "0")
    if restarts.isdigit() and int(restarts) > 0:
        name += f".restart{int(restarts)}"
    return name + ".log"


def array_share(names, environ=None):
    """Inside a Slurm array task (by ENVIRON, the process's environment by
    default), (the task's share of NAMES, conversions at once, log name).
    None outside an array task; raises UsageError when the place cannot be told."""
    environ = os.environ if environ is None else environ
    task = array_task(environ)
    if task is None:
        return None
    return names[task.place::task.tasks], task_places(environ, len(os.sched_getaffinity(0))), task_log_name(environ)


def share_note(task, share, names):
    """What the summary says of an array task's share."""
    return f"task {task.place + 1} of {task.tasks}: {len(share)} of {len(names)} names"
