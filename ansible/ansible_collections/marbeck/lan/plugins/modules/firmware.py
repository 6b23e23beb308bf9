#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
module: firmware
short_description: Load firmware and configuration into a Marbeck LAN router
version_added: 1.0.0
description:
  - The firmware upgrade ("Aggiorna Firmware", C(marbeck-cli upgrade)) - boot code, operating
    code and configuration, in that order, under serial or telnet control. It succeeds only on
    " Aggiornamento concluso. ".
  - With I(version), the router's C(config.txt) is read first; a router whose
    "System Code version" already is I(version) is left alone (C(changed=false), nothing sent).
  - Check mode never touches the router; it checks the local files and reports that the upgrade
    would run.
  - The time limits are the settings file's C([upgrade]) settings; under telnet control the
    router's restarts are followed by ICMP ping, or by UDP echo when C([upgrade] echoPort) is set.
author:
  - Marbeck configuration tool developers (@marbeck)
extends_documentation_fragment:
  - marbeck.lan.cli
  - marbeck.lan.cli.LOGIN
options:
  control:
    description:
      - How the router is restarted into its load mode and followed.
    type: str
    choices: [telnet, serial]
    default: telnet
  serial_device:
    description:
      - With I(control=serial), the serial device (9600,N,8,1) of the router's console.
    type: path
  boot:
    description:
      - The boot code file to load.
    type: path
  opcode:
    description:
      - The operating code file to load.
    type: path
  config:
    description:
      - A config.txt to load.
    type: path
  version:
    description:
      - The "System Code version" the router is meant to run (as its config.txt says it, for
        example C("4.12")); a router that already runs it is not upgraded.
    type: str
notes:
  - Supports check mode.
  - Every file is checked before anything is sent; a file that does not go in stops the sequence.
'''

EXAMPLES = r'''
- name: Operating code 4.13 on every router that runs another
  marbeck.lan.firmware:
    router: "{{ ansible_host }}"
    control: telnet
    opcode: files/OPCODE-4.13.B
    version: "4.13"

- name: Boot and operating code over the serial console
  marbeck.lan.firmware:
    router: "{{ ansible_host }}"
    control: serial
    serial_device: /dev/ttyUSB0
    boot: files/BOOT.B
    opcode: files/OPCODE.B
'''

RETURN = r'''
status:
  description: The last status (" Aggiornamento concluso. " on success).
  returned: always
  type: str
statuses:
  description: Every status of the run, in order.
  returned: when the upgrade ran
  type: list
  elements: str
files:
  description: The files loaded, as marbeck-cli reports them.
  returned: when the upgrade ran
  type: list
  elements: raw
version_before:
  description: The router's "System Code version" before, when I(version) was given.
  returned: when version was given and the router was read
  type: str
'''

import os

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.marbeck.lan.plugins.module_utils.marbeck_cli import (
    MarbeckCli, PrivateDir, common_argument_spec)


def main():
    options = common_argument_spec(logs_in=True)
    options.update(
        control=dict(type='str', choices=['telnet', 'serial'], default='telnet'),
        serial_device=dict(type='path'),
        boot=dict(type='path'),
        opcode=dict(type='path'),
        config=dict(type='path'),
        version=dict(type='str'),
    )
    module = AnsibleModule(argument_spec=options, supports_check_mode=True,
                           required_one_of=[('boot', 'opcode', 'config')],
                           required_if=[('control', 'serial', ('serial_device',))])
    cli = MarbeckCli(module)
    p = module.params
    router = p['router']
    files = [(name, p[name]) for name in ('boot', 'opcode', 'config') if p[name]]

    if module.check_mode:
        missing = [path for name, path in files if not os.path.isfile(path)]
        if missing:
            module.fail_json(msg='file not found: %s' % ', '.join(missing), rc=3)
        module.exit_json(changed=True, status='upgrade not run (check mode)',
                         msg='would load %s' % ', '.join(path for name, path in files))

    result = dict(changed=False)
    if p['version'] is not None:
        with PrivateDir() as tmp:
            rc, obj, err = cli.read_config(tmp)
            if rc != 0:
                cli.fail(rc, obj, err)
            analysis = cli.analyze(obj['file'])
        running = (analysis or {}).get('fields', {}).get('Op. Code:')
        result['version_before'] = running
        if running == p['version']:
            module.exit_json(status='System Code version %s already there' % running, **result)

    args = ['upgrade', '--router', router, '--json']
    args += ['--telnet'] if p['control'] == 'telnet' else ['--serial', p['serial_device']]
    for name, path in files:
        args += ['--' + name, path]
    rc, obj, out, err = cli.run(args, login=True)
    if rc != 0:
        # Anything after the restart may have changed the router.
        cli.fail(rc, obj, err, files=obj.get('files'), changed=len(obj.get('statuses', [])) > 1)
    result.update(changed=True, status=obj.get('status'), statuses=obj.get('statuses', []),
                  files=obj.get('files', []))
    module.exit_json(**result)


if __name__ == '__main__':
    main()
