# A stdout callback for the tests: at the end of a run, one JSON document on
# stdout with every task's result per host and the recap, in the shape
# {"plays": [{"play": {"name"}, "tasks": [{"task": {"name"}, "hosts": {HOST: RESULT}}]}],
#  "stats": {HOST: {"ok", "changed", "failures", "unreachable", "skipped"}}}.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = '''
name: results_json
type: stdout
short_description: Every result as one JSON document (tests)
description:
  - Every task's result per host and the recap, printed as one JSON document at the end.
'''

import json

from ansible.plugins.callback import CallbackBase


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = 'stdout'
    CALLBACK_NAME = 'results_json'

    def __init__(self, display=None):
        super(CallbackModule, self).__init__(display)
        self.plays = []

    def v2_playbook_on_play_start(self, play):
        self.plays.append(dict(play=dict(name=play.get_name()), tasks=[]))

    def _task(self, task):
        tasks = self.plays[-1]['tasks']
        if not tasks or tasks[-1]['task']['uuid'] != task._uuid:
            tasks.append(dict(task=dict(name=task.get_name(), uuid=task._uuid), hosts={}))
        return tasks[-1]

    def v2_playbook_on_task_start(self, task, is_conditional):
        self._task(task)

    def _record(self, result, **extra):
        entry = dict(result._result)
        entry.update(extra)
        self._task(result._task)['hosts'][result._host.get_name()] = entry

    def v2_runner_on_ok(self, result):
        self._record(result)

    def v2_runner_on_failed(self, result, ignore_errors=False):
        self._record(result, failed=True)

    def v2_runner_on_unreachable(self, result):
        self._record(result, unreachable=True)

    def v2_runner_on_skipped(self, result):
        self._record(result, skipped=True)

    def v2_playbook_on_stats(self, stats):
        summary = dict((h, stats.summarize(h)) for h in sorted(stats.processed.keys()))
        self._display.display(json.dumps(dict(plays=self.plays, stats=summary), default=str))
