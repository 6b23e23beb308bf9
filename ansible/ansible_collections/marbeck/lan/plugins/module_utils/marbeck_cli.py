# -*- coding: utf-8 -*-
# Running marbeck-cli for a module: the program is found on PATH or given by
# cli_path, secrets go through its environment (never its command line), and
# its one JSON object comes back as a dict. The router logic is marbeck-cli's.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import json
import os
import re
import shutil
import tempfile


# Options every module takes (their documentation: the doc fragment marbeck.lan.cli).
def common_argument_spec(logs_in):
    options = dict(
        router=dict(type='str', required=True),
        cli_path=dict(type='path'),
        wait=dict(type='int'),
    )
    if logs_in:
        options['login_password'] = dict(type='str', no_log=True)
    return options


# Exit statuses of marbeck-cli, by name (as its --json "result" names them).
EXIT_OK = 0
EXIT_DIFFER = 1


class MarbeckCli(object):
    def __init__(self, module):
        self.module = module
        path = module.params.get('cli_path')
        if path:
            if not (os.path.isfile(path) and os.access(path, os.X_OK)):
                module.fail_json(msg='cli_path %s is not an executable file' % path)
            self.path = path
        else:
            self.path = module.get_bin_path('marbeck-cli')
            if not self.path:
                module.fail_json(msg='marbeck-cli was not found on PATH; install it or set cli_path')

    def run(self, args, login=False, password=None):
        """Runs marbeck-cli with args; returns (rc, the JSON object or {}, stdout, stderr).

        login: pass the module's login_password (when given) as MARBECK_LOGIN_PASSWORD.
        password: the PAP/CHAP password to write, as MARBECK_PASSWORD.
        """
        env = {}
        if login and self.module.params.get('login_password'):
            env['MARBECK_LOGIN_PASSWORD'] = self.module.params['login_password']
        if password is not None:
            env['MARBECK_PASSWORD'] = password
        rc, out, err = self.module.run_command([self.path] + list(args), environ_update=env, check_rc=False)
        return rc, last_json_object(out), out, err

    def wait_args(self):
        wait = self.module.params.get('wait')
        return ['--wait', str(wait)] if wait else []

    def fail(self, rc, obj, err, **extra):
        """Fails the task with the router's own status text as msg and marbeck-cli's exit status as rc."""
        # The router's status text as it stands (its leading blank included).
        msg = obj.get('status') or ''
        if not msg.strip():
            msg = err.strip() or 'marbeck-cli ended with exit status %d' % rc
        result = dict(msg=msg, rc=rc, cli_result=obj.get('result'), changed=False)
        if 'statuses' in obj:
            result['statuses'] = obj['statuses']
        if err.strip():
            result['stderr'] = err
        result.update(extra)
        self.module.fail_json(**result)

    def read_config(self, folder, wait_args=None):
        """config get into folder (named by address and date there); returns (rc, obj, err)."""
        args = ['config', 'get', '--router', self.module.params['router'], '-o', folder + '/', '--json']
        args += self.wait_args() if wait_args is None else wait_args
        rc, obj, out, err = self.run(args)
        return rc, obj, err

    def analyze(self, path):
        rc, obj, out, err = self.run(['analyze', path, '--json', '--hide-secrets'])
        return obj if rc == EXIT_OK else None

    def analyze_diff(self, old, new):
        rc, obj, out, err = self.run(['analyze', '--diff', old, new, '--json', '--hide-secrets'])
        return obj.get('changes', []) if rc in (EXIT_OK, EXIT_DIFFER) else None


def last_json_object(text):
    for line in reversed(text.splitlines()):
        line = line.strip()
        if line.startswith('{'):
            try:
                value = json.loads(line)
            except ValueError:
                continue
            if isinstance(value, dict):
                return value
    return {}


class PrivateDir(object):
    """A folder only this user can enter (0700), removed with everything in it."""

    def __init__(self, beside=None):
        self.path = tempfile.mkdtemp(prefix='.marbeck-', dir=beside)

    def __enter__(self):
        return self.path

    def __exit__(self, *exc):
        shutil.rmtree(self.path, ignore_errors=True)
        return False


# ADDR_YYYY-MM-DD_config.txt, as marbeck-cli names a router's file in a folder.
BACKUP_NAME = re.compile(r'^(?P<router>.+)_(?P<date>\d{4}-\d{2}-\d{2})_config\.txt$')


def newest_backup(folder, router_part):
    """The newest ROUTER_DATE_config.txt of that router in folder, or None."""
    newest = None
    try:
        names = os.listdir(folder)
    except OSError:
        return None
    for name in names:
        m = BACKUP_NAME.match(name)
        if m and m.group('router') == router_part and (newest is None or name > newest):
            newest = name
    return os.path.join(folder, newest) if newest else None


def same_content(a, b):
    with open(a, 'rb') as fa, open(b, 'rb') as fb:
        return fa.read() == fb.read()


def changes_text(changes):
    """The analyzer's changed fields as two texts (old, new), one 'label: value' a line."""
    before, after = [], []
    for c in changes:
        label = c.get('label', '')
        before.append('%s %s' % (label if label.endswith(':') else label + ':', shown(c.get('old'))))
        after.append('%s %s' % (label if label.endswith(':') else label + ':', shown(c.get('new'))))
    return '\n'.join(before) + '\n', '\n'.join(after) + '\n'


def shown(value):
    if value is True:
        return 'sì'
    if value is False:
        return 'no'
    if value is None:
        return '-'
    return value
