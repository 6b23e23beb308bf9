#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
module: config_backup
short_description: Back up a Marbeck LAN router's config.txt
version_added: 1.0.0
description:
  - Reads the router's C(config.txt) over TFTP (marbeck-cli C(config get), the TFTP window's
    "Leggi") and keeps it in a local file.
  - C(changed) only when the content differs from the router's newest backup at I(dest); a second
    run on the same day, or a run on a later day with the same content, is no change and writes
    nothing.
  - In diff mode the analyzer's fields that changed are shown, old -> new (as
    C(marbeck-cli analyze --diff)); PAP passwords and CHAP secrets show as C(********).
  - In check mode the router is read and the result reported, but nothing is written.
author:
  - Marbeck configuration tool developers (@marbeck)
extends_documentation_fragment:
  - marbeck.lan.cli
options:
  dest:
    description:
      - A file, or a folder (a path that ends with C(/) or an existing folder).
      - In a folder the file is named C(ADDR_YYYY-MM-DD_config.txt), as
        C(marbeck-cli config get --routers) names it, and the router's newest file there is the
        one compared with. A missing folder is made.
      - A file is compared with its own content and replaced when that differs.
    type: path
    required: true
notes:
  - config.txt holds the router's PAP password and CHAP secret in the clear; backups are
    written readable by their owner only (mode 0600).
  - Supports check mode and diff mode.
'''

EXAMPLES = r'''
- name: Back up every router into one folder, one file a router and a day
  marbeck.lan.config_backup:
    router: "{{ ansible_host }}"
    dest: /srv/marbeck-backup/

- name: Keep one file per router, replaced when it changes
  marbeck.lan.config_backup:
    router: "{{ ansible_host }}"
    dest: "/srv/marbeck/{{ inventory_hostname }}.txt"
    wait: 5
'''

RETURN = r'''
backup_path:
  description: The file that holds the router's config.txt as read now (the one written, or the
    unchanged newest backup).
  returned: success
  type: str
  sample: /srv/marbeck-backup/10.1.0.1_2026-12-13_config.txt
previous_path:
  description: The backup compared with, when there was one.
  returned: success, when an earlier backup existed
  type: str
changes:
  description: The analyzer's fields that differ from the previous backup (secrets masked).
  returned: success, when an earlier backup existed
  type: list
  elements: dict
  sample: [{"label": "User ID inviata", "old": "mario", "new": "mario.rossi"}]
status:
  description: The transfer's status text.
  returned: always
  type: str
  sample: " File ricevuto."
bytes:
  description: Size of the config.txt read.
  returned: success
  type: int
'''

import os

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.marbeck.lan.plugins.module_utils.marbeck_cli import (
    BACKUP_NAME, MarbeckCli, PrivateDir, changes_text, common_argument_spec, newest_backup, same_content)


def main():
    options = common_argument_spec(logs_in=False)
    options['dest'] = dict(type='path', required=True)
    module = AnsibleModule(argument_spec=options, supports_check_mode=True)
    cli = MarbeckCli(module)

    dest = module.params['dest']
    in_folder = dest.endswith('/') or os.path.isdir(dest)
    folder = (dest.rstrip('/') or '/') if in_folder else (os.path.dirname(dest) or '.')
    if not os.path.isdir(folder):
        if not in_folder:
            module.fail_json(msg='the folder of dest %s does not exist' % dest)
        if not module.check_mode:
            os.makedirs(folder)

    # The read lands in a private folder beside the backups (same file system:
    # the move into place is one rename) and is compared before it goes there.
    with PrivateDir(beside=folder if os.path.isdir(folder) else None) as tmp:
        rc, obj, err = cli.read_config(tmp)
        if rc != 0:
            cli.fail(rc, obj, err)
        fetched = obj['file']
        if in_folder:
            name = os.path.basename(fetched)
            target = os.path.join(folder, name)
            previous = newest_backup(folder, BACKUP_NAME.match(name).group('router'))
        else:
            target = dest
            previous = dest if os.path.isfile(dest) else None

        result = dict(changed=False, status=obj.get('status'), bytes=obj.get('bytes'))
        if previous:
            result['previous_path'] = previous
            changes = cli.analyze_diff(previous, fetched)
            if changes is not None:
                result['changes'] = changes
        if previous and same_content(previous, fetched):
            result['backup_path'] = previous
            module.exit_json(**result)

        result['changed'] = True
        result['backup_path'] = target
        if module._diff:
            if previous and result.get('changes') is not None:
                before, after = changes_text(result['changes'])
            else:
                before = ''
                fields = (cli.analyze(fetched) or {}).get('fields', {})
                after = changes_text([dict(label=k, old='', new=v) for k, v in fields.items()])[1]
            result['diff'] = dict(before_header=previous or '(no backup)', after_header=target,
                                  before=before, after=after)
        if not module.check_mode:
            os.chmod(fetched, 0o600)
            os.replace(fetched, target)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
