#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
module: internet_access
short_description: A Marbeck LAN router's internet access (the quick configuration), idempotent
version_added: 1.0.0
description:
  - Remote site 1's internet access, that is the outgoing user name, the password (written as both the
    PAP password and the CHAP secret) and the provider's ISDN number.
  - First reads what the router holds, writing nothing (C(marbeck-cli quick --read)). Only when
    the user name or the ISDN number differ, a password is not set, or I(update_password=always),
    it sends the values and verifies them as the Quick window's "Invia" does
    (C(marbeck-cli quick)); a verify that fails fails the task.
  - Check mode reads and reports what would change, and sends nothing.
  - Diff mode shows the values before and after, the password masked.
author:
  - Marbeck configuration tool developers (@marbeck)
extends_documentation_fragment:
  - marbeck.lan.cli
  - marbeck.lan.cli.LOGIN
options:
  user:
    description:
      - The outgoing user name for the provider.
    type: str
    required: true
  isdn:
    description:
      - The provider's ISDN number.
    type: str
    required: true
  password:
    description:
      - The password for the provider (PAP password and CHAP secret).
      - The router never shows it, so it cannot be compared; see I(update_password).
      - Passed to marbeck-cli in its environment (C(MARBECK_PASSWORD)), never on a command line.
    type: str
    required: true
  update_password:
    description:
      - C(on_change) sends the password only with a change of user name or ISDN number (or when
        the router holds none); C(always) sends everything on every run (always C(changed)).
    type: str
    choices: [on_change, always]
    default: on_change
notes:
  - Supports check mode and diff mode.
'''

EXAMPLES = r'''
- name: Internet access of every office router
  marbeck.lan.internet_access:
    router: "{{ ansible_host }}"
    user: "{{ isp_user }}"
    isdn: "{{ isp_number }}"
    password: "{{ isp_password }}"   # from Ansible Vault
    login_password: "{{ router_login_password }}"

- name: Send the password again even when nothing else changed
  marbeck.lan.internet_access:
    router: "{{ ansible_host }}"
    user: mario
    isdn: "0212345678"
    password: "{{ isp_password }}"
    update_password: always
'''

RETURN = r'''
before:
  description: What the router held (the password only as whether one is set).
  returned: when the router was read
  type: dict
  sample: {"user": "none", "isdn": "none", "password_set": false}
after:
  description: What the router holds now (in check mode, what it would hold).
  returned: success
  type: dict
  sample: {"user": "mario", "isdn": "0212345678", "password_set": true}
status:
  description: The last status text of marbeck-cli (" Verifica parametri corretta" after a send).
  returned: always
  type: str
statuses:
  description: Every status the send and verify passes showed.
  returned: when values were sent
  type: list
  elements: str
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.marbeck.lan.plugins.module_utils.marbeck_cli import MarbeckCli, common_argument_spec

MASK = '********'


def values_text(values, password_line):
    return 'User ID: %s\nN. ISDN: %s\nPassword: %s\n' % (values['user'], values['isdn'], password_line)


def main():
    options = common_argument_spec(logs_in=True)
    options.update(
        user=dict(type='str', required=True),
        isdn=dict(type='str', required=True),
        password=dict(type='str', required=True, no_log=True),
        update_password=dict(type='str', choices=['on_change', 'always'], default='on_change', no_log=False),
    )
    module = AnsibleModule(argument_spec=options, supports_check_mode=True)
    cli = MarbeckCli(module)
    router = module.params['router']
    p = module.params

    rc, obj, out, err = cli.run(['quick', '--router', router, '--read', '--json'] + cli.wait_args(), login=True)
    if rc != 0:
        cli.fail(rc, obj, err)
    shown = obj.get('values', {})
    before = dict(user=shown.get('user'), isdn=shown.get('isdn'),
                  password_set=bool(shown.get('papSet')) and bool(shown.get('chapSet')))
    after = dict(user=p['user'], isdn=p['isdn'], password_set=True)
    differs = before['user'] != after['user'] or before['isdn'] != after['isdn'] or not before['password_set']
    send = differs or p['update_password'] == 'always'

    result = dict(changed=send, before=before, after=after, status=obj.get('status'))
    if send and module._diff:
        password_before = MASK if before['password_set'] else 'none'
        password_after = MASK if differs else MASK + ' (inviata di nuovo)'
        result['diff'] = dict(before_header=router, after_header=router,
                              before=values_text(before, password_before),
                              after=values_text(after, password_after))
    if not send or module.check_mode:
        if not send:
            result['after'] = before
        module.exit_json(**result)

    rc, obj, out, err = cli.run(['quick', '--router', router, '--user', p['user'], '--isdn', p['isdn'], '--json']
                                + cli.wait_args(), login=True, password=p['password'])
    if rc != 0:
        # The send may have reached the router before the verify found other values.
        cli.fail(rc, obj, err, before=before, changed=rc == 7)
    result.update(status=obj.get('status'), statuses=obj.get('statuses', []))
    module.exit_json(**result)


if __name__ == '__main__':
    main()
