// Generated from contract/settings.tsv: do not edit (rebuild, then copy the
// build tree's generated/contract/contract.js here).
export const LIMITS = Object.freeze({
  bandwidth: Object.freeze({ min: 0, max: 65535, unit: 'KiB/s' }),
  connections: Object.freeze({ min: 1, max: 10000, unit: 'connections' }),
  port: Object.freeze({ min: 1024, max: 65535, unit: 'port' }),
  nickname: Object.freeze({ min: 1, max: 50, unit: 'bytes' }),
  folder: Object.freeze({ min: 1, max: 255, unit: 'bytes' }),
});
