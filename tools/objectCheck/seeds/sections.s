# Every kind of section the compiler writes for kernel code, with relocations between them.
	.text
	.globl	kzUse
	.type	kzUse, @function
kzUse:
	movq	kzCounter(%rip), %rax
	addq	kzConstant(%rip), %rax
	leaq	.LkzName(%rip), %rdi
	call	_Z8kzInlinev
	jmp	__x86_return_thunk
	int3
	.size	kzUse, .-kzUse
	.section	.text.unlikely,"ax",@progbits
	.type	kzUse.cold, @function
kzUse.cold:
	ud2
	.size	kzUse.cold, .-kzUse.cold
	.section	.text._Z8kzInlinev,"axG",@progbits,_Z8kzInlinev,comdat
	.weak	_Z8kzInlinev
	.type	_Z8kzInlinev, @function
_Z8kzInlinev:
	ret
	int3
	.size	_Z8kzInlinev, .-_Z8kzInlinev
	.section	.rodata.str1.1,"aMS",@progbits,1
.LkzName:
	.string	"kzvorn"
	.section	.rodata.cst16,"aM",@progbits,16
kzConstant:
	.quad	1, 2
	.section	.rodata
	.quad	kzUse, kzCounter
	.data
	.globl	kzCounter
	.type	kzCounter, @object
	.size	kzCounter, 8
kzCounter:
	.quad	kzUse
	.section	.bss.kzZeroed,"aw",@nobits
	.type	kzZeroed, @object
	.size	kzZeroed, 64
kzZeroed:
	.zero	64
	.section	.note.GNU-stack,"",@progbits
	.section	.note.gnu.property,"a",@note
	.long	4, 16, 5
	.string	"GNU"
	.long	0xc0000002, 4, 0, 0
	.ident	"GCC"
	.section	.debug_info,"",@progbits
	.long	kzUse, kzZeroed
	.quad	kzCounter
